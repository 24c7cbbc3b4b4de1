#include "astro/moon.h"
#include "frame/pipeline.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <ctime>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double toRad = pi / 180.0;
constexpr double toDeg = 180.0 / pi;

std::tm utcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

// Difference of two angles [deg] folded into [0, 180].
double angleBetweenDeg(double a, double b) {
    double difference = std::fmod(std::fabs(a - b), 360.0);
    return std::min(difference, 360.0 - difference);
}

// Angle [deg] between two directions on the sky given as (longitude, latitude) [deg].
double separationDeg(double lon1, double lat1, double lon2, double lat2) {
    double c = std::sin(lat1 * toRad) * std::sin(lat2 * toRad) +
               std::cos(lat1 * toRad) * std::cos(lat2 * toRad) * std::cos((lon1 - lon2) * toRad);
    return std::acos(std::clamp(c, -1.0, 1.0)) * toDeg;
}

// --- Independent references, built from other formulae than the code under test ---

// Greenwich mean sidereal time [h] in the linear form of the U.S. Naval Observatory.
double referenceGreenwichSiderealHours(double jd) {
    double hours = 18.697374558 + 24.06570982441908 * (jd - 2451545.0);
    return hours - 24.0 * std::floor(hours / 24.0);
}

// The Astronomical Almanac's low-precision Moon (about 0.3 deg), as RA/Dec [deg].
void referenceMoonEquatorial(double jd, double* rightAscensionDeg, double* declinationDeg) {
    double t = (jd - 2451545.0) / 36525.0;
    auto sinDeg = [](double x) { return std::sin(x * toRad); };
    double lon = 218.32 + 481267.881 * t + 6.29 * sinDeg(135.0 + 477198.87 * t) -
                 1.27 * sinDeg(259.3 - 413335.36 * t) + 0.66 * sinDeg(235.7 + 890534.22 * t) +
                 0.21 * sinDeg(269.9 + 954397.74 * t) - 0.19 * sinDeg(357.5 + 35999.05 * t) -
                 0.11 * sinDeg(186.5 + 966404.03 * t);
    double lat = 5.13 * sinDeg(93.3 + 483202.02 * t) + 0.28 * sinDeg(228.2 + 960400.89 * t) -
                 0.28 * sinDeg(318.3 + 6003.15 * t) - 0.17 * sinDeg(217.6 - 407332.21 * t);
    double obliquity = 23.439 * toRad;
    double l = lon * toRad;
    double b = lat * toRad;
    double x = std::cos(b) * std::cos(l);
    double y = std::cos(b) * std::sin(l) * std::cos(obliquity) - std::sin(b) * std::sin(obliquity);
    double z = std::cos(b) * std::sin(l) * std::sin(obliquity) + std::sin(b) * std::cos(obliquity);
    *rightAscensionDeg = std::atan2(y, x) * toDeg;
    *declinationDeg = std::asin(z) * toDeg;
}

// Horizontal coordinates by rotating the hour-angle frame about the east-west axis.
void referenceHorizontal(double latitude, double hourAngle, double declination, double* azimuth,
                         double* elevation) {
    double x = std::cos(declination) * std::cos(hourAngle); // toward the upper meridian
    double y = std::cos(declination) * std::sin(hourAngle); // toward the west
    double z = std::sin(declination);                       // toward the pole
    double south = x * std::sin(latitude) - z * std::cos(latitude);
    double up = x * std::cos(latitude) + z * std::sin(latitude);
    *elevation = std::atan2(up, std::hypot(south, y));
    *azimuth = std::atan2(y, south) + pi; // from south toward west, turned to north through east
}

// --- Julian day and day number ---

struct JulianDayCase {
    std::tm time;
    double expected;
};

TEST(MoonTest, JulianDayOfCalendarDates) {
    const JulianDayCase cases[] = {
        {utcTime(1990, 4, 19), 2448000.5},
        {utcTime(2000, 1, 1), 2451544.5},
        {utcTime(1999, 12, 31), 2451543.5},     // the epoch of the elements: d = 0
        {utcTime(2000, 3, 1), 2451604.5},       // March after a leap day
        {utcTime(2000, 2, 29, 12), 2451604.0},  // February counted as month 14 of 1999
        {utcTime(2024, 1, 31, 18), 2460341.25}, // January counted as month 13 of 2023
        {utcTime(1900, 3, 1), 2415079.5},       // first day of the valid span
        {utcTime(2100, 2, 28), 2488127.5},      // last day of the valid span
        {utcTime(2013, 7, 4, 6, 30, 36), 2456477.771250},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(julianDay(c.time), c.expected, 1e-7)
            << c.time.tm_year + 1900 << "-" << c.time.tm_mon + 1 << "-" << c.time.tm_mday;
    }
}

TEST(MoonTest, DayNumberCountsFromTheLastDayOf1999) {
    EXPECT_DOUBLE_EQ(moonDayNumber(julianDay(utcTime(1990, 4, 19))), -3543.0);
    EXPECT_DOUBLE_EQ(moonDayNumber(julianDay(utcTime(2000, 1, 1))), 1.0);
}

// --- The worked date: 19 April 1990, 00:00 UTC ---

TEST(MoonTest, RightAscensionAndDeclinationOfTheWorkedDate) {
    MoonEquatorial moon = moonEquatorialPosition(-3543.0);
    EXPECT_NEAR(moon.rightAscensionDeg, 309.50, 0.01);
    EXPECT_NEAR(moon.declinationDeg, -19.10, 0.01);
}

TEST(MoonTest, AzimuthAndElevationOfTheWorkedDateAtGreenwich) {
    timeFields = utcTime(1990, 4, 19);
    double elevation = 0.0;
    double azimuth = 0.0;
    computeMoonPosition(0.0, 51.5, &elevation, &azimuth);
    EXPECT_NEAR(azimuth, 92.6, 0.05);
    EXPECT_NEAR(elevation, -22.7, 0.05);
}

// --- Sidereal time ---

TEST(MoonTest, GreenwichSiderealTimeAtTheStandardEpoch) {
    EXPECT_NEAR(siderealTimeHours(2451545.0, 0.0), 18.697374558, 1e-9);
}

TEST(MoonTest, SiderealTimeIsFortyMinutesAheadAtTenDegreesEast) {
    // Several instants so that the local time wraps past 24 h in some of them.
    for (double jd : {2448000.5, 2451544.5, 2451545.25, 2460341.3, 2415079.9}) {
        // A station at 10 deg E holds the setting longitude -10; the east longitude is its
        // negative.
        double settingLongitude = -10.0;
        double greenwich = siderealTimeHours(jd, 0.0);
        double local = siderealTimeHours(jd, -settingLongitude);
        double aheadHours = std::fmod(local - greenwich + 24.0, 24.0);
        EXPECT_NEAR(aheadHours * 60.0, 40.0, 1e-6) << jd;
        EXPECT_GE(local, 0.0);
        EXPECT_LT(local, 24.0);
    }
}

TEST(MoonTest, SiderealTimeAgreesWithTheLinearFormulaOverTwoCenturies) {
    for (double jd = 2415079.5; jd < 2488128.0; jd += 97.13) {
        double hours = siderealTimeHours(jd, 0.0);
        double expected = referenceGreenwichSiderealHours(jd);
        // Compare on the circle: both may sit on either side of 0 h.
        EXPECT_LT(angleBetweenDeg(hours * 15.0, expected * 15.0), 1e-3) << jd;
    }
}

// --- Horizontal coordinates ---

struct QuadrantCase {
    const char* name;
    double latitudeDeg;
    double hourAngleDeg;
    double declinationDeg;
    double lowestAzimuthDeg; // azimuth must lie in [lowest, highest]
    double highestAzimuthDeg;
};

TEST(MoonTest, AzimuthQuadrants) {
    const QuadrantCase cases[] = {
        {"due south on the meridian", 51.5, 0.0, -10.0, 180.0, 180.0},
        {"east of the meridian", 51.5, 330.0, -10.0, 0.0, 179.999},
        {"west of the meridian", 51.5, 30.0, -10.0, 180.001, 360.0},
        {"just east of the meridian", 51.5, 359.9, 20.0, 179.0, 179.999},
        {"just west of the meridian", 51.5, 0.1, 20.0, 180.001, 181.0},
        {"north of the zenith on the meridian", 30.0, 0.0, 50.0, 0.0, 0.0},
        {"southern station, Moon north", -33.9, 0.0, 10.0, 0.0, 0.0},
        {"southern station, rising", -33.9, 280.0, 10.0, 0.0, 90.0},
    };
    for (const auto& c : cases) {
        double azimuth = 0.0;
        double elevation = 0.0;
        equatorialToHorizontal(c.latitudeDeg * toRad, c.hourAngleDeg * toRad,
                               c.declinationDeg * toRad, &azimuth, &elevation);
        EXPECT_GE(azimuth * toDeg, c.lowestAzimuthDeg - 1e-9) << c.name;
        EXPECT_LE(azimuth * toDeg, c.highestAzimuthDeg + 1e-9) << c.name;
    }
}

TEST(MoonTest, HorizontalAgreesWithARotationOfTheSkyAndFollowsLatitudeChanges) {
    const double latitudes[] = {-89.5, -60.0, -33.9, 0.0, 20.0, 51.5, 75.0, 89.5};
    const double declinations[] = {-28.5, -10.0, 0.0, 15.0, 28.5};
    for (double declination : declinations) {
        for (double hourAngle = 0.0; hourAngle < 360.0; hourAngle += 17.0) {
            // Latitude innermost: every call meets a latitude other than the one before.
            for (double latitude : latitudes) {
                double azimuth = 0.0;
                double elevation = 0.0;
                equatorialToHorizontal(latitude * toRad, hourAngle * toRad, declination * toRad,
                                       &azimuth, &elevation);
                double expectedAzimuth = 0.0;
                double expectedElevation = 0.0;
                referenceHorizontal(latitude * toRad, hourAngle * toRad, declination * toRad,
                                    &expectedAzimuth, &expectedElevation);
                SCOPED_TRACE(::testing::Message()
                             << "lat " << latitude << " H " << hourAngle << " dec " << declination);
                EXPECT_NEAR(elevation * toDeg, expectedElevation * toDeg, 1e-9);
                // Overhead, every azimuth is right.
                if (std::fabs(expectedElevation * toDeg) < 89.9) {
                    EXPECT_LT(angleBetweenDeg(azimuth * toDeg, expectedAzimuth * toDeg), 1e-5);
                }
                EXPECT_GE(azimuth, 0.0);
                EXPECT_LE(azimuth, 2.0 * pi);
            }
        }
    }
}

TEST(MoonTest, ZenithAndNadirGiveNinetyDegreesWithoutAnInvalidOperation) {
    // With the Moon overhead sin^2 + cos^2 rounds above 1 for many latitudes.
    for (double latitude = -89.9; latitude < 90.0; latitude += 0.1) {
        double phi = latitude * toRad;
        double azimuth = 0.0;
        double elevation = 0.0;
        std::feclearexcept(FE_ALL_EXCEPT);
        equatorialToHorizontal(phi, 0.0, phi, &azimuth, &elevation);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << latitude;
        EXPECT_NEAR(elevation, pi / 2, 1e-7) << latitude;
        EXPECT_TRUE(azimuth >= 0.0 && azimuth <= 2.0 * pi) << latitude;

        std::feclearexcept(FE_ALL_EXCEPT);
        equatorialToHorizontal(phi, pi, -phi, &azimuth, &elevation);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << latitude;
        EXPECT_NEAR(elevation, -pi / 2, 1e-7) << latitude;
        EXPECT_TRUE(azimuth >= 0.0 && azimuth <= 2.0 * pi) << latitude;
    }
}

TEST(MoonTest, AtThePoleTheElevationIsTheDeclination) {
    for (double pole : {90.0, -90.0}) {
        for (double hourAngle : {0.0, 1.0, 3.0, 5.5}) {
            double azimuth = -1.0;
            double elevation = 0.0;
            std::feclearexcept(FE_ALL_EXCEPT);
            equatorialToHorizontal(pole * toRad, hourAngle, 12.0 * toRad, &azimuth, &elevation);
            EXPECT_FALSE(std::fetestexcept(FE_INVALID));
            EXPECT_NEAR(elevation * toDeg, pole > 0 ? 12.0 : -12.0, 1e-9);
            EXPECT_TRUE(azimuth >= 0.0 && azimuth <= 2.0 * pi) << azimuth;
        }
    }
}

// --- The whole chain over a sweep of dates ---

TEST(MoonTest, SweepOfDatesMatchesIndependentExpectations) {
    // 1 March 1900 to 28 February 2100 in uneven steps, so every phase and node position occurs.
    const std::time_t first = -2203891200; // 1900-03-01 00:00:00 UTC
    const std::time_t last = 4106851200;   // 2100-02-28 00:00:00 UTC
    const std::time_t step = 631147;       // 7 d 7 h 19 min 7 s
    int dates = 0;
    for (std::time_t seconds = first; seconds <= last; seconds += step, ++dates) {
        std::tm fields{};
        ASSERT_NE(gmtime_r(&seconds, &fields), nullptr);
        SCOPED_TRACE(::testing::Message() << "unix time " << seconds);

        double jd = julianDay(fields);
        EXPECT_NEAR(jd, 2440587.5 + seconds / 86400.0, 1e-8);

        MoonEquatorial moon = moonEquatorialPosition(moonDayNumber(jd));
        EXPECT_LE(std::fabs(moon.declinationDeg), 29.0);
        EXPECT_GE(moon.distanceEarthRadii, 55.8); // perigee about 356 400 km
        EXPECT_LE(moon.distanceEarthRadii, 63.8); // apogee about 406 700 km
        double referenceRa = 0.0;
        double referenceDec = 0.0;
        referenceMoonEquatorial(jd, &referenceRa, &referenceDec);
        EXPECT_LT(
            separationDeg(moon.rightAscensionDeg, moon.declinationDeg, referenceRa, referenceDec),
            0.5);

        // A station under the Moon sees it overhead. Its east longitude is the Moon's
        // RA less the Greenwich sidereal angle; the setting holds the negative of it.
        double eastLongitude = moon.rightAscensionDeg - 15.0 * referenceGreenwichSiderealHours(jd);
        timeFields = fields;
        double elevation = 0.0;
        double azimuth = 0.0;
        computeMoonPosition(-eastLongitude, moon.declinationDeg, &elevation, &azimuth);
        EXPECT_GT(elevation, 89.99);

        computeMoonPosition(-9.574, 45.495, &elevation, &azimuth);
        EXPECT_GE(elevation, -90.0);
        EXPECT_LE(elevation, 90.0);
        EXPECT_GE(azimuth, 0.0);
        EXPECT_LE(azimuth, 360.0);
    }
    EXPECT_GT(dates, 9000);
}

TEST(MoonTest, AbsurdLongitudeGivesAPositionWithoutAnInvalidOperation) {
    // The settings file does not limit the longitude; a wild value must not trap.
    timeFields = utcTime(2024, 5, 1, 12);
    for (double longitude : {1e12, -1e12, 1e300}) {
        double elevation = 0.0;
        double azimuth = 0.0;
        std::feclearexcept(FE_ALL_EXCEPT);
        computeMoonPosition(longitude, 45.0, &elevation, &azimuth);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << longitude;
        EXPECT_TRUE(elevation >= -90.0 && elevation <= 90.0) << longitude;
        EXPECT_TRUE(azimuth >= 0.0 && azimuth <= 360.0) << longitude;
    }
}

} // namespace
