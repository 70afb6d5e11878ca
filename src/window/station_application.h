#pragma once

#include <QString>

// The application's title, "Uprovia 0563": the caption of its error boxes. Windows carry their
// own captions only.
QString ApplicationTitle();

// Names the application for its stored settings. It sets no display name: Qt would append
// one to every window's caption.
void NameStationApplication();
