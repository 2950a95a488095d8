#pragma once

class TDbConnection;

// Creates the tables and indexes the program uses, where they are missing; existing ones are
// left exactly as they are.
void CreateSchema(TDbConnection& Db);
