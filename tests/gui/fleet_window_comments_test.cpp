// A targets file's comments go through the several-devices window: exported where they stood,
// a removed row taking its own comment with it and leaving the lines before it in place.
#include "fleet_window_fixture.h"

#include <QItemSelectionModel>

namespace {

const char kFloor[] = "# first floor, 2nd wing\n"
                      "port=/dev/ttyUSB0 id=3 line=19200,e,8,1   # door A\n"
                      "port=/dev/ttyUSB0 id=4 line=19200,e,8,1\n"
                      "\n"
                      "# hall\n"
                      "tcp=10.0.0.5:5003 id=1\t# link unit\n"
                      "port=/dev/ttyUSB1 id=7 line=19200,e,8,1 # to go\n"
                      "# spare reader\n"
                      "port=/dev/ttyUSB2 id=8 line=9600,n,8,1\n"
                      "# end of the list\n";

TEST_F(FleetWindowTest, ATargetsFilesCommentsSurviveItsExportWhereTheyStood) {
    open();
    const QString in = dir_.filePath(QStringLiteral("floor.txt"));
    const QString out = dir_.filePath(QStringLiteral("again.txt"));
    {
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFloor);
    }
    ASSERT_TRUE(fleet().importTargets(in));
    const auto exported = [&] {
        EXPECT_TRUE(fleet().exportTargets(out));
        QFile file(out);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    EXPECT_EQ(exported(), std::string(kFloor));

    // Removing rows: the row at /dev/ttyUSB1 takes "# to go" with it; the one at /dev/ttyUSB2
    // leaves its heading, which then stands before the list's last lines.
    auto* table = child<QTableWidget>("tblTargets");
    std::vector<int> gone;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString link = table->item(row, 1)->text();
        if (link.endsWith(QStringLiteral("ttyUSB1")) || link.endsWith(QStringLiteral("ttyUSB2"))) {
            gone.push_back(row);
        }
    }
    ASSERT_EQ(gone.size(), 2U);
    for (const int row : gone) {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    child<QPushButton>("btnRemoveTarget")->click();
    EXPECT_EQ(exported(), "# first floor, 2nd wing\n"
                          "port=/dev/ttyUSB0 id=3 line=19200,e,8,1   # door A\n"
                          "port=/dev/ttyUSB0 id=4 line=19200,e,8,1\n"
                          "\n"
                          "# hall\n"
                          "tcp=10.0.0.5:5003 id=1\t# link unit\n"
                          "# spare reader\n"
                          "# end of the list\n");

    // What the window exports reads back as the same targets, for the command line too.
    const uprovia::TargetListRead again =
        uprovia::ReadTargetList(QString::fromStdString(exported()), out);
    ASSERT_TRUE(again.problems.isEmpty()) << again.problems.join(u'\n').toStdString();
    EXPECT_EQ(again.targets.size(), 3U);
}

} // namespace
