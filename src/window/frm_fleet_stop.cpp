// The several-devices window's Stop: it asks before it acts. The default is the finishing stop,
// which starts no further device, sends the devices whose erasing has not begun back to their
// firmware and lets the others finish; a stop now leaves those erased, and is asked for again
// once a finishing stop was made.
#include "window/frm_fleet.h"

#include "station/text_table.h"
#include "window/fleet_run.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QPushButton* AddButton(QMessageBox* box, const QString& text, QMessageBox::ButtonRole role,
                       const char* name) {
    QPushButton* button = box->addButton(text, role);
    button->setObjectName(QLatin1StringView(name));
    return button;
}

QMessageBox* MakeBox(QWidget* parent, const QString& caption, const QString& text,
                     const char* name) {
    auto* box =
        new QMessageBox(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    box->setObjectName(QLatin1StringView(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

} // namespace

void TfrmFleet::AskStop() {
    if (findChild<QMessageBox*>(QStringLiteral("stopBox")) != nullptr) {
        return; // asked already
    }
    QMessageBox* box = MakeBox(this, Caption(uprovia::kRowSeveralDevicesCaption),
                               Text(uprovia::kRowFleetStopAsk), "stopBox");
    QPushButton* finish = AddButton(box, Text(uprovia::kRowFleetFinishAndStop),
                                    QMessageBox::AcceptRole, "btnFinishAndStop");
    QPushButton* now =
        AddButton(box, Text(uprovia::kRowFleetStopNow), QMessageBox::DestructiveRole, "btnStopNow");
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(finish);
    box->setEscapeButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, finish, now](int) {
        box->setObjectName(QString()); // going: a later Stop asks again
        if (!running()) {
            return; // the run ended while the box was open
        }
        if (box->clickedButton() == finish) {
            run_->stopFinishing();
        } else if (box->clickedButton() == now) {
            run_->stopNow();
        }
    });
    box->show();
}

void TfrmFleet::AskStopNow() {
    if (findChild<QMessageBox*>(QStringLiteral("stopNowBox")) != nullptr) {
        return;
    }
    QMessageBox* box = MakeBox(this, Caption(uprovia::kRowSeveralDevicesCaption),
                               Text(uprovia::kRowFleetStopNowAsk), "stopNowBox");
    QPushButton* now =
        AddButton(box, Text(uprovia::kRowFleetStopNow), QMessageBox::DestructiveRole, "btnStopNow");
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel); // letting them finish is the safe answer
    box->setEscapeButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, now](int) {
        box->setObjectName(QString());
        if (running() && box->clickedButton() == now) {
            run_->stopNow();
        }
    });
    box->show();
}
