/*
 * Sets the default locale and Qt's translation for the process, and builds a save dialog whose
 * proxy model rewrites three columns as they are displayed. The default locale reaches widgets
 * made afterwards, so UseJapaneseScreen has to run before the form is built. The dialog and its
 * proxy take their locale from japanese() directly and do not rely on that call.
 */
#include "app/ui/JapaneseScreen.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>

namespace {

QLocale japanese() { return QLocale(QLocale::Japanese, QLocale::Japan); }

// The file model writes sizes and dates with the system's locale, not the application's: its
// size and date columns are written again here, and a folder's type.
class JapaneseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Indexes arriving here belong to the proxy, while isDir, size, type and lastModified need the
  // file model's own, hence mapToSource. Column 0 and the other roles pass through, so names and
  // icons stay the model's.
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files && role == Qt::DisplayRole && index.column() >= 1 && index.column() <= 3) {
      const QModelIndex source = mapToSource(index);
      // Qt's Japanese texts name a file's type but not a folder's.
      if (index.column() == 2)
        return files->isDir(source) ? QStringLiteral("フォルダー") : files->type(source);
      if (index.column() == 1) {
        if (files->isDir(source)) return QString();
        // Counts in steps of 1024 with one decimal: 1536 bytes shows as 1.5 of the next unit.
        return japanese().formattedDataSize(files->size(source), 1,
                                            QLocale::DataSizeTraditionalFormat);
      }
      return japanese().toString(files->lastModified(source), QStringLiteral("yyyy/MM/dd HH:mm"));
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void UseJapaneseScreen() {
  QLocale::setDefault(japanese());
  static QTranslator qtTexts;
  static bool installed = false;
  // The flag is set only when loading and installing both succeed, so a failure is tried again on
  // the next call.
  if (!installed && qtTexts.load(japanese(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installed = QCoreApplication::installTranslator(&qtTexts);
}

QFileDialog* CreateTargetFileDialog(QWidget* parent, const QString& folder) {
  auto* dlg = new QFileDialog(parent, QStringLiteral("中間ﾌｧｲﾙの指定"), folder);
  dlg->setObjectName(QStringLiteral("SaveDialog"));
  // The child widgets looked up by name below belong to Qt's own dialog; a native one would not
  // offer them.
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  dlg->setLocale(japanese());
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setViewMode(QFileDialog::Detail);
  dlg->setProxyModel(new JapaneseFileColumns(dlg));
  dlg->setNameFilters(
      {QStringLiteral("中間ﾌｧｲﾙ (*.xml *.XML)"), QStringLiteral("すべてのﾌｧｲﾙ(*.*) (*)")});
  dlg->setDefaultSuffix(QStringLiteral("xml"));
  if (auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // The places on the left ("コンピュータ", the home) are shown whole too.
  if (auto* places = dlg->findChild<QListView*>(QStringLiteral("sidebar"))) {
    // Both sizes add up to the dialog's width of 720: a hint of 138 with a frame of 1 gives 148
    // and 572.
    const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
    if (auto* splitter = dlg->findChild<QSplitter*>(QStringLiteral("splitter")))
      splitter->setSizes({wanted, 720 - wanted});
  }
  dlg->resize(720, 440);
  return dlg;
}
