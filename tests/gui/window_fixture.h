#pragma once

#include "app/station_settings.h"
#include "firmware_file.h"
#include "window/frm_module.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A window on its own settings file in a temporary folder.
class WindowTest : public ::testing::Test {
protected:
    QString settingsPath() const { return dir_.filePath(QStringLiteral("Uprovia.conf")); }

    void storeRaw(const char* iniText) {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(iniText);
    }

    // A .QLB file with the given 16-byte header and, unless told, a small image.
    QString firmwareFile(const QByteArray& header, const QString& name = QStringLiteral("fw.QLB"),
                         const QByteArray& image = QByteArray(256, '\x5A')) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(uprovia::testing::WriteFirmwareFile(path, header, image));
        return path;
    }

    TfrmModule& open(TfrmModule::Options options = {}) {
        settings_ = std::make_unique<uprovia::StationSettings>(settingsPath());
        window_ = std::make_unique<TfrmModule>(*settings_, options);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    // Step 1 with the given path as what the operator picked (empty: cancelled).
    void select(const QString& path) {
        window_->setFileChooser([path](const QString&) { return path; });
        child<QPushButton>("btnSelect")->click();
    }

    template <typename T> T* child(const char* name) const {
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The warning box shown after the texts were applied; closes it and returns its texts.
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    std::optional<Box> takeNoteBox() {
        QMessageBox* box = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                box = window_->findChild<QMessageBox*>(QStringLiteral("noteBox"));
                return box != nullptr && box->isVisible();
            },
            5000));
        if (box == nullptr || !box->isVisible()) {
            return std::nullopt;
        }
        Box seen{box->windowTitle(), box->text(), box->icon()};
        box->setObjectName(QString()); // a later box is told from this one
        box->accept();
        return seen;
    }

    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                box->close();
            }
        }
        window_.reset();
    }

    QTemporaryDir dir_;
    std::unique_ptr<uprovia::StationSettings> settings_;
    std::unique_ptr<TfrmModule> window_;
};
