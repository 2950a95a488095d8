#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// What the benchmarks that hold the program's queries against the sqlite3 tool share.

double Median(std::vector<double> Times);
// How long Action takes, in milliseconds.
double ElapsedMs(const std::function<void()>& Action);
// Runs the sqlite3 tool on DbPath with the statements of ScriptPath; throws when it fails.
void RunSqlite3(const QString& DbPath, const QString& ScriptPath);
// Writes Text to Path and returns Path; throws when it cannot.
QString WriteScript(const QString& Path, const QByteArray& Text);
// Prints Name with the medians of Runs runs of Own and of the sqlite3 tool running Script on
// DbPath less its running Empty (its own start), taken in turns so that a busy machine weighs
// on both alike, and their ratio.
void CompareWithSqlite3(const char* Name, int Runs, const std::function<void()>& Own,
                        const QString& DbPath, const QString& Script, const QString& Empty);
