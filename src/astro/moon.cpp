// Low-precision lunar theory: mean elements of the Moon and the Sun linear in
// the day number, Kepler's equation with one Newton step, the main periodic
// terms, then ecliptic -> equatorial -> horizontal. Geocentric: no parallax or
// refraction. Good to a few tenths of a degree, plenty for pointing an EME array.
#include "astro/moon.h"

#include "frame/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double degreesPerRadian = 57.29577951308232;
constexpr double radiansPerDegree = std::numbers::pi / 180.0;

// The latitude of the last horizontal conversion and its sine and cosine: the
// station rarely moves, so two of the trigonometric calls are usually saved.
// -1000 rad is no latitude, so the first call always fills the cache.
double cachedLatitude = -1000.0;
double cachedSinLatitude = 0.0;
double cachedCosLatitude = 1.0;

// Truncation toward zero through a 32-bit integer, as the arithmetic was
// designed. Beyond the 32-bit range (only absurd coordinates or dates get
// there) the conversion would be undefined and raise the invalid-operation
// trap, so such values are truncated as doubles instead.
double truncate32(double x) {
    constexpr double int32Limit = 2147483648.0;
    if (x > -int32Limit && x < int32Limit) {
        return static_cast<int32_t>(x);
    }
    return std::trunc(x);
}

// [0, 360)
double normalizeDegrees(double x) {
    return x - 360.0 * std::floor(x / 360.0);
}

// x reduced by whole periods P toward zero, then moved into [0, P).
double wrapToRange(double x, double period) {
    double wrapped = x - period * truncate32(x / period);
    if (wrapped < 0.0) {
        wrapped += period;
    }
    return wrapped;
}

// An angle in radians brought into [0, 2pi) by way of degrees.
double normalizedRadians(double angle) {
    return normalizeDegrees(angle * degreesPerRadian) * radiansPerDegree;
}

double normalizedElementRadians(double degrees) {
    return normalizeDegrees(degrees) * radiansPerDegree;
}

} // namespace

double julianDay(const std::tm& utc) {
    int year = utc.tm_year + 1900;
    int month = utc.tm_mon + 1;
    double hours = utc.tm_hour + utc.tm_min / 60.0 + utc.tm_sec / 3600.0;
    // January and February count as months 13 and 14 of the year before.
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    // The constant holds the Gregorian correction of the years 1900 to 2099.
    return truncate32(365.25 * year) + truncate32(30.6 * (month + 1)) + utc.tm_mday + 1720981.5 +
           hours / 24.0;
}

double moonDayNumber(double julianDay) {
    return julianDay - 2451543.5;
}

MoonEquatorial moonEquatorialPosition(double d) {
    // Mean orbital elements [rad] (a in Earth radii).
    double node = normalizedElementRadians(125.1228 - 0.0529538083 * d);
    constexpr double inclination = 0.08980417133211624; // 5.1454 deg
    double perigee = normalizedElementRadians(318.0634 + 0.1643573223 * d);
    constexpr double meanDistance = 60.2666;
    constexpr double e = 0.0549;
    double anomaly = normalizedElementRadians(115.3654 + 13.0649929509 * d);
    double sunPerihelion = normalizedElementRadians(282.9404 + 0.0000470935 * d);
    double sunAnomaly = normalizedElementRadians(356.047 + 0.9856002585 * d);
    double obliquity = (23.4393 - 0.0000003563 * d) * radiansPerDegree;

    double sunLongitude = normalizedRadians(sunAnomaly + sunPerihelion);
    double moonLongitude = normalizedRadians(anomaly + perigee + node);
    double elongation = normalizedRadians(moonLongitude - sunLongitude);
    double latitudeArgument = normalizedRadians(moonLongitude - node);

    // Kepler's equation: a second-order start and one Newton step are enough at e = 0.055.
    double e0 = anomaly + e * std::sin(anomaly) * (1.0 + e * std::cos(anomaly));
    double eccentricAnomaly = e0 - (e0 - e * std::sin(e0) - anomaly) / (1.0 - e * std::cos(e0));

    double xOrbit = meanDistance * (std::cos(eccentricAnomaly) - e);
    double yOrbit = meanDistance * std::sqrt(1.0 - e * e) * std::sin(eccentricAnomaly);
    double distance = std::sqrt(xOrbit * xOrbit + yOrbit * yOrbit);
    double trueAnomaly = normalizedRadians(std::atan2(yOrbit, xOrbit));

    double sinNode = std::sin(node);
    double cosNode = std::cos(node);
    double sinArgument = std::sin(trueAnomaly + perigee);
    double cosArgument = std::cos(trueAnomaly + perigee);
    double xEcliptic =
        distance * (cosNode * cosArgument - sinNode * sinArgument * std::cos(inclination));
    double yEcliptic =
        distance * (sinNode * cosArgument + cosNode * sinArgument * std::cos(inclination));
    double zEcliptic = distance * sinArgument * std::sin(inclination);
    double longitude = std::atan2(yEcliptic, xEcliptic);
    double latitude =
        std::atan2(zEcliptic, std::sqrt(xEcliptic * xEcliptic + yEcliptic * yEcliptic));

    // The largest periodic terms [deg]: evection, variation, annual equation, ...
    double m = anomaly;
    double ms = sunAnomaly;
    double dd = elongation;
    double f = latitudeArgument;
    double longitudeTerms = -1.274 * std::sin(m - 2 * dd) + 0.658 * std::sin(2 * dd) -
                            0.186 * std::sin(ms) - 0.059 * std::sin(2 * m - 2 * dd) -
                            0.057 * std::sin(m - 2 * dd + ms) + 0.053 * std::sin(m + 2 * dd) +
                            0.046 * std::sin(2 * dd - ms) + 0.041 * std::sin(m - ms) -
                            0.035 * std::sin(dd) - 0.031 * std::sin(m + ms) -
                            0.015 * std::sin(2 * f - 2 * dd) + 0.011 * std::sin(m - 4 * dd);
    double latitudeTerms = -0.173 * std::sin(f - 2 * dd) - 0.055 * std::sin(m - f - 2 * dd) -
                           0.046 * std::sin(m + f - 2 * dd) + 0.033 * std::sin(f + 2 * dd) +
                           0.017 * std::sin(2 * m + f);
    longitude += longitudeTerms * radiansPerDegree;
    latitude += latitudeTerms * radiansPerDegree;
    distance += -0.58 * std::cos(m - 2 * dd) - 0.46 * std::cos(2 * dd);

    double x = distance * std::cos(longitude) * std::cos(latitude);
    double y = distance * std::sin(longitude) * std::cos(latitude);
    double z = distance * std::sin(latitude);
    double xEquatorial = x;
    double yEquatorial = y * std::cos(obliquity) - z * std::sin(obliquity);
    double zEquatorial = y * std::sin(obliquity) + z * std::cos(obliquity);

    MoonEquatorial position;
    position.rightAscensionDeg =
        normalizeDegrees(std::atan2(yEquatorial, xEquatorial) * degreesPerRadian);
    position.declinationDeg =
        std::atan2(zEquatorial, std::sqrt(xEquatorial * xEquatorial + yEquatorial * yEquatorial)) *
        degreesPerRadian;
    position.distanceEarthRadii = distance;
    return position;
}

double siderealTimeHours(double julianDay, double eastLongitudeDeg) {
    double t = julianDay - 2451545.0;
    double centuries = t / 36525.0;
    // Greenwich mean sidereal time [deg], not yet reduced.
    double theta = centuries * centuries * (0.000387933 - centuries / 38710000.0) +
                   (360.98564736629 * t + 280.46061837);
    return wrapToRange((theta + eastLongitudeDeg) / 15.0, 24.0);
}

void equatorialToHorizontal(double latitude, double hourAngle, double declination, double* azimuth,
                            double* elevation) {
    if (latitude != cachedLatitude) {
        cachedSinLatitude = std::sin(latitude);
        cachedCosLatitude = std::cos(latitude);
        cachedLatitude = latitude;
    }
    double sinDeclination = std::sin(declination);
    double s = sinDeclination * cachedSinLatitude +
               std::cos(declination) * cachedCosLatitude * std::cos(hourAngle);
    // Rounding can carry s a hair past +-1 with the Moon at the zenith or nadir;
    // the arcsine would then give no number and raise the invalid-operation trap.
    s = std::clamp(s, -1.0, 1.0);
    *elevation = std::asin(s);

    // Keeps the divisor away from zero at the poles and at the zenith.
    double q = cachedCosLatitude * std::cos(*elevation);
    if (q > -1e-20 && q < 1e-20) {
        q = q < 0.0 ? -1e-20 : 1e-20;
    }
    double u = (sinDeclination - cachedSinLatitude * s) / q;
    if (u >= 1.0) {
        *azimuth = 0.0;
    } else if (u <= -1.0) {
        *azimuth = std::numbers::pi;
    } else {
        *azimuth = std::acos(u);
    }
    // The arccosine gives only the eastern half; west of the meridian, mirror it.
    if (std::sin(hourAngle) > 0.0) {
        *azimuth = 2.0 * std::numbers::pi - *azimuth;
    }
}

void computeMoonPosition(double longitudeDeg, double latitudeDeg, double* elevation,
                         double* azimuth) {
    double jd = julianDay(timeFields);
    MoonEquatorial moon = moonEquatorialPosition(moonDayNumber(jd));

    double eastLongitudeDeg = -longitudeDeg;
    double localSiderealHours = siderealTimeHours(jd, eastLongitudeDeg);
    double hourAngleDeg = wrapToRange(15.0 * localSiderealHours - moon.rightAscensionDeg, 360.0);

    double azimuthRad = 0.0;
    double elevationRad = 0.0;
    equatorialToHorizontal(latitudeDeg * radiansPerDegree, hourAngleDeg * radiansPerDegree,
                           moon.declinationDeg * radiansPerDegree, &azimuthRad, &elevationRad);
    *elevation = elevationRad * degreesPerRadian;
    *azimuth = azimuthRad * degreesPerRadian;
}
