// The several-devices window's names, keys and hints: a device's name from the targets file to
// its row, its record and its detail; Enter and Delete in the list; what the fields and buttons
// say in their tooltips; and the two windows saying when they hold different files.
#include "fleet_window_fixture.h"

#include "fleet/target_list.h"
#include "window/fleet_cells.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

namespace devsim = uprovia::devsim;

// A kind-31 reader with otherwise default options.
devsim::DeviceOptions Reader() {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    return options;
}

TEST_F(FleetWindowTest, ANameGoesFromTheTargetsFileToTheRowsTheRecordsAndTheDetail) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    // Only the first row has a simulated device; the second names a path in the temporary folder
    // where nothing exists, so that device fails.
    devsim::DevsimServer& door = startDevice(Reader());
    const QString missing = dir_.filePath(QStringLiteral("ttyMissing"));
    const QString list = dir_.filePath(QStringLiteral("site.txt"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first name is unquoted, keeping its comma and inner spaces up to the spaces before "#";
    // the second is quoted, so its "#" is part of the name rather than a comment.
    file.write(QStringLiteral("port=%1 id=1 name=Door 121, east stairs   # since May\n"
                              "port=%2 id=2 name=\"Lobby #2\"\n")
                   .arg(door.slavePath(), missing)
                   .toUtf8());
    file.close();
    ASSERT_TRUE(fleet().importTargets(list));
    QTableWidget* targets = child<QTableWidget>("tblTargets");
    ASSERT_EQ(targets->rowCount(), 2);
    // The spaces before "# since May" are not part of the name.
    EXPECT_EQ(targets->item(0, fleet_cells::kTargetName)->text(),
              QStringLiteral("Door 121, east stairs"));
    EXPECT_EQ(targets->item(1, fleet_cells::kTargetName)->text(), QStringLiteral("Lobby #2"));

    ASSERT_TRUE(runUntilEnd("btnStart"));
    // Both devices keep their names in the device table, the failed one too.
    EXPECT_EQ(cell(0, fleet_cells::kDeviceName), QStringLiteral("Door 121, east stairs"));
    EXPECT_EQ(cell(1, fleet_cells::kDeviceName), QStringLiteral("Lobby #2"));
    // The detail's tooltip of the failed device names it, beside its line.
    const QString tip = devices()->item(1, fleet_cells::kDeviceTarget)->toolTip();
    // The target cell's tooltip starts with the line, two spaces and the name, then a newline
    // before whatever follows.
    EXPECT_TRUE(tip.startsWith(missing + QStringLiteral("  Lobby #2\n"))) << tip.toStdString();
    QStringList recorded; // in the order the devices ended
    for (const QJsonObject& record : records()) {
        recorded << record.value(QStringLiteral("name")).toString();
    }
    // Records come in the order devices end, which is not fixed, so both sides are compared
    // sorted.
    recorded.sort();
    EXPECT_EQ(recorded,
              (QStringList{QStringLiteral("Door 121, east stairs"), QStringLiteral("Lobby #2")}));

    // The list exported reads back with the same names, and the comment where it stood.
    const QString out = dir_.filePath(QStringLiteral("out.txt"));
    ASSERT_TRUE(fleet().exportTargets(out));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const uprovia::TargetListRead again =
        uprovia::ReadTargetList(QString::fromUtf8(written.readAll()), out);
    // An empty problem means the exported file parsed without complaint.
    ASSERT_TRUE(again.problem.isEmpty()) << again.problem.toStdString();
    ASSERT_EQ(again.targets.size(), 2U);
    EXPECT_EQ(again.targets[0].name, QStringLiteral("Door 121, east stairs"));
    // The comment keeps its leading spaces, so it goes back out at the same column.
    EXPECT_EQ(again.targets[0].comment, QStringLiteral("   # since May"));
    EXPECT_EQ(again.targets[1].name, QStringLiteral("Lobby #2"));
}

TEST_F(FleetWindowTest, EnterAddsTheRowAndDeleteRemovesTheSelectedOnes) {
    open();
    QTableWidget* targets = child<QTableWidget>("tblTargets");
    auto* address = child<QLineEdit>("edFleetAddress");
    auto* name = child<QLineEdit>("edFleetName");
    name->setText(QStringLiteral("Gate 4"));
    address->setText(QStringLiteral("127.0.0.1:5003"));
    // Return in the address field adds a TCP row carrying the name typed beside it.
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_EQ(targets->rowCount(), 1);
    EXPECT_EQ(fleet().targetRows()[0].kind, uprovia::LinkKind::Tcp);
    EXPECT_EQ(fleet().targetRows()[0].link, QStringLiteral("127.0.0.1:5003"));
    EXPECT_EQ(fleet().targetRows()[0].name, QStringLiteral("Gate 4"));
    EXPECT_TRUE(name->text().isEmpty()) << "the next row is named afresh";

    auto* port = child<QComboBox>("cmbFleetPort");
    port->setEditText(QStringLiteral("/dev/ttyS7"));
    // Enter in the port combo's editor adds a serial row instead of an item to the combo.
    QTest::keyClick(port->lineEdit(), Qt::Key_Enter);
    ASSERT_EQ(targets->rowCount(), 2);
    EXPECT_EQ(fleet().targetRows()[1].link, QStringLiteral("/dev/ttyS7"));
    EXPECT_EQ(port->count(), 0) << "Enter adds a row, not an item to the port list";
    address->setText(QStringLiteral("127.0.0.1:5004"));
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_EQ(targets->rowCount(), 3);

    // Delete while a cell is being edited edits the cell; on the table it takes the rows.
    targets->setCurrentCell(0, fleet_cells::kTargetIds);
    // Opens the cell editor on row 0's IDs so the next Delete reaches the editor, not the table.
    targets->editItem(targets->item(0, fleet_cells::kTargetIds));
    auto* editor = targets->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // With the cursor at 0, Delete removes the character after it, the ID's only digit.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(targets->rowCount(), 3);
    EXPECT_TRUE(editor->text().isEmpty()) << "the ID's one digit went, not the row";
    // Escape drops the edit, so row 0 keeps its ID.
    QTest::keyClick(editor, Qt::Key_Escape);

    targets->clearSelection();
    targets->selectRow(0);
    // Rows 0 and 2, the two TCP rows, are selected together; Delete on the table then leaves only
    // /dev/ttyS7.
    targets->selectionModel()->select(targets->model()->index(2, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(targets, Qt::Key_Delete);
    ASSERT_EQ(targets->rowCount(), 1);
    EXPECT_EQ(fleet().targetRows()[0].link, QStringLiteral("/dev/ttyS7"));
}

TEST_F(FleetWindowTest, TheRolloutFieldsCheckLinesAndStopSayWhatTheyDoInEachLanguage) {
    open();
    // Each entry ties a widget's object name to its text-table row; the max-failed field and its
    // label share one tip.
    const struct {
        const char* widget;
        int row;
    } hints[] = {
        {"edFleetMaxFailed", uprovia::kRowFleetMaxFailedTip},
        {"lblFleetMaxFailed", uprovia::kRowFleetMaxFailedTip},
        {"edFleetCanary", uprovia::kRowFleetCanaryTip},
        {"edFleetLabel", uprovia::kRowFleetLabelTip},
        {"btnCheck", uprovia::kRowFleetCheckTip},
        {"btnStop", uprovia::kRowFleetStopTip},
    };
    // Checks every language index from 0 up to kLanguageCount.
    for (int language = 0; language < uprovia::kLanguageCount; ++language) {
        fleet().setLanguage(language);
        for (const auto& hint : hints) {
            const QString tip = child<QWidget>(hint.widget)->toolTip();
            // The empty check fails on a missing tip even when the table row is empty too.
            EXPECT_FALSE(tip.isEmpty()) << hint.widget << " " << language;
            EXPECT_EQ(tip, uprovia::TextTable(hint.row, language))
                << hint.widget << " " << language;
        }
    }
}

TEST_F(FleetWindowTest, EachWindowSaysWhenTheOtherHoldsAnotherFile) {
    open();
    const QString mainFile = dir_.filePath(QStringLiteral("main.QLB"));
    ASSERT_TRUE(uprovia::testing::WriteFirmwareFile(mainFile, "QLVXN7    V1",
                                                    uprovia::testing::PatternImage(64)));
    main().setFileChooser([mainFile](const QString&) { return mainFile; });
    main().findChild<QPushButton*>(QStringLiteral("btnSelect"))->click();
    // The several-devices window shown after the main window chose a file takes that file, so the
    // label stays hidden.
    windows_->showFleet(); // takes the main window's file: nothing to say
    auto* other = child<QLabel>("lblFleetOtherFile");
    EXPECT_TRUE(other->isHidden());

    // Choosing a different file here shows the label naming the main window's file, and the main
    // window's file panel tooltip names this one.
    selectFirmware("QLVXN7    V2", 64); // this window's own file
    EXPECT_FALSE(other->isHidden());
    EXPECT_EQ(other->text(), text(uprovia::kRowFleetOtherFileThere).arg(mainFile));
    const QString mainTip = main().findChild<QWidget*>(QStringLiteral("pnFile"))->toolTip();
    EXPECT_TRUE(
        mainTip.contains(uprovia::TextTable(uprovia::kRowMainOtherFileThere, main().languageIndex())
                             .arg(fleet().file().path)))
        << mainTip.toStdString();

    // Showing the window again brings back the main window's file: the label hides and the main
    // tooltip is the bare path.
    windows_->showFleet(); // the main window's file again
    EXPECT_TRUE(other->isHidden());
    EXPECT_EQ(main().findChild<QWidget*>(QStringLiteral("pnFile"))->toolTip(), mainFile);
}

} // namespace
