// The Moon's azimuth and elevation from a low-precision lunar theory.
#pragma once

#include <ctime>

// Geocentric azimuth and elevation [deg] for a station at longitudeDeg (positive
// west, negative east) and latitudeDeg (positive north), at the UTC time in timeFields.
// The azimuth counts from north through east.
void computeMoonPosition(double longitudeDeg, double latitudeDeg, double* elevation,
                         double* azimuth);

// Local mean sidereal time [h] in [0, 24); the longitude counts positive east here.
double siderealTimeHours(double julianDay, double eastLongitudeDeg);

// Latitude, hour angle and declination [rad] to azimuth and elevation [rad].
void equatorialToHorizontal(double latitude, double hourAngle, double declination, double* azimuth,
                            double* elevation);

// The steps before the station comes in, exposed so that they can be checked alone.
struct MoonEquatorial {
    double rightAscensionDeg; // [deg] in [0, 360)
    double declinationDeg;    // [deg]
    double distanceEarthRadii;
};

// Julian day of a broken-down UTC time; right from 1 March 1900 to 28 February 2100.
double julianDay(const std::tm& utc);

// Days since 0h UTC on 31 December 1999, the epoch of the orbital elements.
double moonDayNumber(double julianDay);

MoonEquatorial moonEquatorialPosition(double dayNumber);
