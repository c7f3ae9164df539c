#pragma once
// Tiny one-colour baseline JPEG files for the tests that need photos: the bytes Qt's JPEG writer makes for
// them (quality 75), kept here so that the tests of the core need no image library (QtGui).

#include <QString>

enum class FixtureJpeg {
    DarkGreen8x8, // Qt::darkGreen, 8 × 8
    Blue16x16,    // rgb(40, 120, 200), 16 × 16
    Red8x8,       // Qt::red, 8 × 8
};

// Writes the JPEG file (replacing one that exists); false when it could not be written.
bool WriteFixtureJpeg(const QString &path, FixtureJpeg which);
