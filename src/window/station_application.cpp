/*
 * Fixed identity: the caption for error boxes, plus the organization and application names that
 * Qt's settings storage uses to find the station's settings.
 */
#include "window/station_application.h"

#include <QCoreApplication>

QString ApplicationTitle() {
    return QStringLiteral("Uprovia 0563");
}

void NameStationApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("KELMO"));
    QCoreApplication::setApplicationName(QStringLiteral("Uprovia"));
}
