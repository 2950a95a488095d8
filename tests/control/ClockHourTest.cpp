#include "control/recording/ClockHour.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// The local clock of Zone while it lives.
class TLocalZone {
public:
    explicit TLocalZone(const char* Zone) {
        if (const char* Saved = std::getenv("TZ"))
            FSaved = Saved;
        ::setenv("TZ", Zone, 1);
        ::tzset();
    }
    ~TLocalZone() {
        if (FSaved)
            ::setenv("TZ", FSaved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> FSaved;
};

struct TZoneCase {
    const char* Zone;
    // A moment (UTC) some hours before a change of the zone's offset.
    QDateTime Before;
};

} // namespace

// Every clock hour ends where the next one of ClockHourOf begins: across the spring hour that
// is skipped, the autumn hour that repeats, and a zone that shifts by half an hour.
TEST(ClockHour, TheNextHourStartsWhereTheClockHourChanges) {
    const TZoneCase Cases[] = {
        {"Europe/Amsterdam", QDateTime(QDate(2026, 3, 29), QTime(0, 0), QTimeZone::utc())},
        {"Europe/Amsterdam", QDateTime(QDate(2026, 10, 24), QTime(23, 0), QTimeZone::utc())},
        {"Australia/Lord_Howe", QDateTime(QDate(2026, 4, 4), QTime(13, 0), QTimeZone::utc())},
        {"Australia/Lord_Howe", QDateTime(QDate(2026, 10, 3), QTime(13, 0), QTimeZone::utc())},
        {"Asia/Kolkata", QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc())},
    };
    for (const TZoneCase& Case : Cases) {
        const TLocalZone Zone(Case.Zone);
        // Every seven minutes over six hours, so that each hour is met at several points.
        for (int Minute = 0; Minute < 6 * 60; Minute += 7) {
            const int64_t Ms = Case.Before.addSecs(Minute * 60).toMSecsSinceEpoch();
            const int64_t Next = NextHourStart(Ms);
            const TClockHour Hour = ClockHourOf(QDateTime::fromMSecsSinceEpoch(Ms));
            SCOPED_TRACE(std::string(Case.Zone) + " " +
                         QDateTime::fromMSecsSinceEpoch(Ms).toString(Qt::ISODate).toStdString());
            EXPECT_GT(Next, Ms);
            EXPECT_LE(Next - Ms, 3600 * 1000);
            EXPECT_EQ(ClockHourOf(QDateTime::fromMSecsSinceEpoch(Next - 1)), Hour);
            EXPECT_NE(ClockHourOf(QDateTime::fromMSecsSinceEpoch(Next)), Hour);
        }
    }
}
