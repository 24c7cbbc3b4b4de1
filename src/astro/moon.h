// The Moon's azimuth and elevation from a low-precision lunar theory.
#pragma once

void computeMoonPosition(double longitudeDeg, double latitudeDeg, double* elevation,
                         double* azimuth);
double siderealTimeHours(double julianDay, double eastLongitudeDeg);
void equatorialToHorizontal(double latitude, double hourAngle, double declination,
                            double* azimuth, double* elevation);
