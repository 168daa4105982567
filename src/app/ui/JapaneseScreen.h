#pragma once
// Everything on the wizard's screen is Japanese whatever the system locale says: an office's
// accountant reads dates, sizes, numbers and Qt's own buttons and dialogs in Japanese even on
// a machine set up in English or C.
#include <QString>

class QFileDialog;
class QWidget;

// Makes Japan's Japanese the application's locale and installs Qt's Japanese texts
// ("はい(&Y)", "キャンセル", the file dialog's words). Call once the application exists.
void UseJapaneseScreen();

// The file dialog of the intermediate file page: Qt's own dialog (a desktop's native one would
// follow the system language), in the detail view, with dates and sizes written the Japanese
// way and every column as wide as its contents.
QFileDialog* CreateTargetFileDialog(QWidget* parent, const QString& folder);
