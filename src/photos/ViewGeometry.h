// View geometry of a photograph: a lens's 35 mm equivalent focal length and
// its angles of view, the power of an initial view and the GPano camera
// dolly, view poses, and degree-valued inverse trigonometry (two of them
// through lookup tables). Every angle is in degrees.
#pragma once

// The 35 mm frame is represented by its diagonal; an aspect of 0 stands for
// that frame's own 1.5.
#define FRAME35_DIAGONAL 43.26662
// pi; the strict language mode of the Windows builds has no M_PI.
#define VIEW_PI 3.14159265358979323846

struct Stance {
  double heading;  // offsets of the initial view from the camera pose
  double pitch;
  double roll;
  double power;
};

struct ViewPose {
  double heading;
  double pitch;
  double roll;
  double power;
  double factor;  // kept within 0.1 to 3
};

double getAOVFromFocal35(double focal);
double getXAOVFromFocal35(double focal, double aspect);
double getYAOVFromFocal35(double focal, double aspect);
double getFocal35FromAOV(double angle);
double getFocal35FromXAOV(double angle, double aspect);
double getFocal35FromYAOV(double angle, double aspect);
double getTangentDegrees(double angle);
double getTangentAOV(double t);
void splitDiagonalAOV(double width, double height, double diagonal, double *xangle, double *yangle);

// The power of a view runs from -2 to 2 on a log10 scale, the dolly from -1 to 1.
double getDollyPower(double dolly);
double getPowerDolly(double power);

void zeroStance(Stance *stance);
void zeroPose(ViewPose *pose);
void clampStance(Stance *stance);
void clampPose(ViewPose *pose);
void normalisePose(ViewPose *pose);
int isPoseEqual(const ViewPose *a, const ViewPose *b);

double asind(double x);
double atan2d(double y, double x);
double atanasind(double y);
double fastasind(double x);
double fastatan2d(double y, double x);
