// cmbPort asks for the ports again each time its list drops down. The ports here are
// pseudo-terminals made while the window is up, standing in for USB adapters plugged in after
// start-up (the system's own list never holds a pseudo-terminal, so the test lists them).
#include "window_fixture.h"

#include "app/port_list.h"
#include "pseudo_terminal.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <list>

namespace {

using uprovia::testing::PseudoTerminal;

class WindowPortList : public WindowTest {
protected:
    QComboBox* openWithPluggedPorts() {
        open({kCommandLinePort, {}});
        takeNoteBox();
        window_->setPortLister([this] {
            QStringList names;
            for (const PseudoTerminal& pty : plugged_) {
                names.append(pty.slavePath());
            }
            return uprovia::PortChoices(names);
        });
        return child<QComboBox>("cmbPort");
    }

    const PseudoTerminal& plugIn() {
        const PseudoTerminal& pty = plugged_.emplace_back();
        EXPECT_TRUE(pty.valid());
        return pty;
    }
    void unplug(const PseudoTerminal& pty) {
        plugged_.remove_if([&](const PseudoTerminal& each) { return &each == &pty; });
    }

    // Opens the list the way a click on the arrow does, and closes it again.
    static QStringList dropDown(QComboBox* box) {
        box->showPopup();
        QStringList items;
        for (int index = 0; index < box->count(); ++index) {
            items.append(box->itemText(index));
        }
        box->hidePopup();
        return items;
    }

    const QString kCommandLinePort = QStringLiteral("/tmp/uprovia-test-port");
    std::list<PseudoTerminal> plugged_; // a list: a PseudoTerminal cannot move
};

TEST_F(WindowPortList, APortPluggedInAfterStartUpShowsWhenTheListDropsDown) {
    QComboBox* cmbPort = openWithPluggedPorts();
    const QString first = plugIn().slavePath();
    EXPECT_EQ(cmbPort->findText(first), -1) << "the list is not asked before it drops down";

    EXPECT_EQ(dropDown(cmbPort), (QStringList{kCommandLinePort, first}));
    EXPECT_EQ(cmbPort->currentText(), kCommandLinePort);

    // Every drop-down asks again; the port picked stays picked.
    cmbPort->setCurrentIndex(cmbPort->findText(first));
    const QString second = plugIn().slavePath();
    EXPECT_EQ(dropDown(cmbPort), (QStringList{kCommandLinePort, first, second}));
    EXPECT_EQ(cmbPort->currentText(), first);
}

// A long name (/dev/serial/by-id/usb-FTDI_..._A50285BI-if00-port0) keeps its end in the list:
// the adapters differ there, and a name cut in its middle loses it.
TEST_F(WindowPortList, TheListKeepsTheEndOfALongName) {
    QComboBox* cmbPort = openWithPluggedPorts();
    EXPECT_EQ(cmbPort->view()->textElideMode(), Qt::ElideLeft);
}

TEST_F(WindowPortList, ThePickedOrTypedNameStaysWhenTheSystemNoLongerListsIt) {
    QComboBox* cmbPort = openWithPluggedPorts();
    const PseudoTerminal& first = plugIn();
    const QString firstPath = first.slavePath();
    const QString second = plugIn().slavePath();
    dropDown(cmbPort);
    cmbPort->setCurrentIndex(cmbPort->findText(firstPath));

    unplug(first);
    EXPECT_EQ(dropDown(cmbPort), (QStringList{firstPath, kCommandLinePort, second}));
    EXPECT_EQ(cmbPort->currentText(), firstPath);

    cmbPort->setEditText(QStringLiteral("ttyACM7"));
    EXPECT_EQ(dropDown(cmbPort),
              (QStringList{QStringLiteral("ttyACM7"), kCommandLinePort, second}));
    EXPECT_EQ(cmbPort->currentText(), QStringLiteral("ttyACM7"));
}

TEST_F(WindowPortList, WithNothingListedTheListOffersCom1ToCom16) {
    QComboBox* cmbPort = openWithPluggedPorts();
    const QStringList items = dropDown(cmbPort);
    ASSERT_EQ(items.size(), 17) << items.join(u' ').toStdString();
    EXPECT_EQ(items.at(0), kCommandLinePort);
    EXPECT_EQ(items.at(1), QStringLiteral("COM1"));
    EXPECT_EQ(items.at(16), QStringLiteral("COM16"));
}

} // namespace
