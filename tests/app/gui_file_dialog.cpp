// The intermediate file page's file dialog, offscreen, under the locale ctest gives it
// (registered twice: LANG=C.UTF-8 and LANG=ja_JP.UTF-8): Japanese either way, dates and sizes
// written the Japanese way, and no column narrower than its contents. A screenshot of each
// goes to <build>/screenshots/file_dialog_<LANG>.png.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestMain.h"
#include "TempDir.h"
#include "app/ui/Form1.h"
#include "app/ui/JapaneseScreen.h"

namespace fs = std::filesystem;

// Builds a folder with one file of known size and time and one subfolder, opens the dialog on it,
// and reads the texts back through the view's model. The model fills and the columns settle while
// the event loop runs, so the checks on rows and widths poll instead of looking once.
class FileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    UseJapaneseScreen();
    TForm1::prepareApplicationFont();
  }

  void japaneseWhateverTheLocaleAndNothingCut() {
    TempDir dir("file-dialog");
    fs::create_directories(dir / "出力");
    const fs::path file = dir / "0001.xml";
    { std::ofstream(file) << std::string(11776, 'x'); }
    QFile f(QString::fromStdString(file.string()));
    // setFileTime needs an open file. ReadWrite does not truncate, so the 11776 bytes written
    // above stay.
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The time is fixed as Tokyo wall time; the date cell must show it without the seconds.
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 50, 49), QTimeZone("Asia/Tokyo"));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();

    // The dialog has no parent, so the unique_ptr is what deletes it.
    std::unique_ptr<QFileDialog> dlg(
        CreateTargetFileDialog(nullptr, QString::fromStdString(dir.path().string())));
    dlg->show();
    // "treeView" is the name Qt's own file dialog gives its detail view. Its being visible proves
    // that the dialog opens with columns and not as a plain list.
    auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QAbstractItemModel* model = view->model();
    int row = -1;
    // The rows arrive while the event loop runs and may change order, so each try looks for the
    // file again. Waiting for exactly two rows also makes 1 - row the folder's row further down.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            if (model->index(r, 0, view->rootIndex()).data().toString() == "0001.xml") row = r;
          }
          return row >= 0 && model->rowCount(view->rootIndex()) == 2;
        }(),
        10000);
    const auto cell = [&](int column) {
      return model->index(row, column, view->rootIndex()).data().toString();
    };
    // 11776 / 1024 = 11.5, so the size counts 1024 bytes to the KB and keeps one decimal.
    QCOMPARE(cell(1), QStringLiteral("11.5 KB"));
    QCOMPARE(cell(3), QStringLiteral("2026/12/14 15:50"));
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("サイズ"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("タイプ"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("更新日"));
    QCOMPARE(cell(2), QStringLiteral("XML ドキュメント"));
    QCOMPARE(model->index(1 - row, 2, view->rootIndex()).data().toString(),
             QStringLiteral("フォルダー"));

    auto* buttons = dlg->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));

    // Every column but the name is as wide as its widest cell and its title.
    QHeaderView* header = view->header();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // Counting starts at 1 to leave out the name column. A hidden section has width 0 and
          // would fail the comparison, so it is skipped.
          for (int c = 1; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            // sizeHintForColumn is protected in QTreeView but public in QAbstractItemView. The
            // cast makes the call possible, and the virtual call still reaches the tree view's
            // version.
            if (header->sectionSize(c) <
                    static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c) ||
                header->sectionSize(c) < header->sectionSizeHint(c))
              return false;
          }
          return true;
        }(),
        5000);
    QTest::qWait(200);  // the icons and the last layout pass
    QString lang = qEnvironmentVariable("LANG", QStringLiteral("unset"));
    // C.UTF-8 becomes C_UTF-8, so the only dot in the picture's name is the one before png, and
    // the two locale runs write different files.
    lang.replace(u'.', u'_');
    QVERIFY(dlg->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/file_dialog_") + lang +
                             QStringLiteral(".png")));
  }
};

KALDEO_QTEST_MAIN(FileDialogTest)
#include "gui_file_dialog.moc"
