#include "data/Schema.h"

#include "data/DbConnection.h"

void CreateSchema(TDbConnection& Db) {
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS presets (  id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT,  name TEXT NOT NULL,  format TEXT NOT NULL,  samplerate "
                       "INTEGER NOT NULL,  channels INTEGER NOT NULL,  bitrate INTEGER NOT NULL,  "
                       "sortorder INTEGER NOT NULL)"));
    Db.Run(QStringLiteral("CREATE TABLE IF NOT EXISTS schedule (  day INTEGER NOT NULL,  hour "
                          "INTEGER NOT NULL,  preset_id INTEGER NOT NULL DEFAULT 0,  PRIMARY "
                          "KEY(day, hour))"));
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS recordings (  id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT,  rec_dt TEXT NOT NULL,  rec_date TEXT NOT NULL,  rec_hour "
                       "INTEGER NOT NULL,  rec_number INTEGER NOT NULL,  preset_name TEXT,  "
                       "format TEXT,  filename TEXT,  filepath TEXT,  title TEXT,  persons TEXT,  "
                       "duration_sec INTEGER,  created_at TEXT)"));
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS events (  id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT,  event_dt TEXT NOT NULL,  event TEXT NOT NULL,  kind TEXT "
                       "NOT NULL,  text TEXT,  filepath TEXT)"));
    // The log window lists and narrows recordings by their time.
    Db.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS recordings_rec_dt ON recordings(rec_dt)"));
    // Times to the millisecond with their offset from UTC, beside the milliseconds since the
    // epoch that order and select them: which audio a file holds, and why audio is missing.
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS recording_times (  recording_id INTEGER "
                       "PRIMARY KEY,  start_at TEXT NOT NULL,  start_ms INTEGER NOT NULL,  end_at "
                       "TEXT,  end_ms INTEGER,  frames INTEGER NOT NULL,  sample_rate INTEGER NOT "
                       "NULL,  drift_ppm REAL,  clock_synced INTEGER,  clock_max_error_us "
                       "INTEGER,  end_estimated INTEGER NOT NULL DEFAULT 0)"));
    Db.Run(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS recording_times_start ON recording_times(start_ms)"));
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS gaps (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
                       "from_at TEXT NOT NULL,  from_ms INTEGER NOT NULL,  to_at TEXT,  to_ms "
                       "INTEGER,  cause TEXT NOT NULL)"));
    Db.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS gaps_from ON gaps(from_ms)"));
    // What each complete file held when it was sealed; the chain runs in the order of the ids.
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS seals (  recording_id INTEGER PRIMARY KEY,  "
                       "sha256 TEXT NOT NULL,  bytes INTEGER NOT NULL,  sealed_at TEXT NOT NULL,  "
                       "chain TEXT NOT NULL)"));
    // Recordings copied elsewhere by the archive command, and the tries of those not copied yet.
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS archive_copies (  recording_id INTEGER PRIMARY "
                       "KEY,  archived_at TEXT NOT NULL)"));
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS archive_retries (  recording_id INTEGER "
                       "PRIMARY KEY,  attempts INTEGER NOT NULL,  first_failed_at TEXT NOT NULL,  "
                       "next_try_at TEXT NOT NULL,  last_error TEXT NOT NULL)"));
    // The accounts of the web page; a name is one account in either case.
    Db.Run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS users (  name TEXT PRIMARY KEY COLLATE NOCASE,  "
                       "role TEXT NOT NULL,  password_hash TEXT NOT NULL,  created_at TEXT NOT "
                       "NULL,  last_login_at TEXT)"));
}
