/*
 * Holds the wizard's help text and answers option-style arguments before the wizard itself runs.
 * The text is one structured document, built at the first request and then shared by the printed
 * help and by callers that want the structure. The arguments are judged as a whole: if none begins
 * with two hyphens the caller gets no answer and goes on, otherwise something is printed to one of
 * the two given streams and an exit code comes back.
 */
#include "app/logic/WizardUsage.h"

#include "platform/UsageText.h"

namespace {

// Each text is a pair, Japanese first and English second; a new entry must keep that order.
usage::Doc makeDoc() {
  usage::Doc d;
  d.program = QStringLiteral("kaldeo-wizard");
  d.summary = {QStringLiteral("内訳書の連動データ（中間ファイル）を作成するウィザード"),
               QStringLiteral("wizard that creates the intermediate file of the breakdown "
                              "statements")};
  // The first, empty pair stands for the start without arguments.
  d.synopsis = {
      {QString(), QString()},
      {QStringLiteral("ウィンドウ,メッセージ,機能ID,ファイル"),
       QStringLiteral("window,message,function-id,file")},
      {QStringLiteral("--help | --version"), QStringLiteral("--help | --version")},
  };
  d.description = {
      QStringLiteral(
          "財務会計のデータを選び、期間と消費税計算区分を指定して、内訳書の中間ファイル"
          "（Shift_JIS の XML）を作成します。\n"
          "引数なしで起動すると5つのページ（はじめに、データ選択、計算条件、中間ファイル、"
          "確認）を表示します。\n"
          "申告書のプログラムからは「ウィンドウ,メッセージ,機能ID,ファイル」の1引数で"
          "起動され、\n"
          "終了時に結果（0 = 作成した、1 = 取り消した、2 = 失敗した）をそのウィンドウに"
          "通知します。"),
      QStringLiteral("Chooses a data set of the accounting product, the period and the tax "
                     "basis, and creates the intermediate file of the breakdown statements (XML "
                     "in Shift_JIS). Started without arguments it shows five pages "
                     "(introduction, data selection, calculation conditions, intermediate file, "
                     "summary).\n"
                     "\n"
                     "The tax-form program starts it with one argument "
                     "\"window,message,function-id,file\": the file page is left out, the host "
                     "window stays disabled while the wizard runs, and the result (0 created, 1 "
                     "cancelled, 2 failed) is posted to it at the end.")};
  d.options = {
      {QStringLiteral("--version"),
       {QStringLiteral("バージョンを表示します"), QStringLiteral("prints the program's version")}},
      {QStringLiteral("--help"),
       {QStringLiteral("この説明を表示します"), QStringLiteral("prints this usage")}},
  };
  d.sections = {
      {{QStringLiteral("設定"), QStringLiteral("Settings")},
       {QStringLiteral(
            "設定は財務会計と同じ "
            "AppInfo.ini（KALDEO_PROGRAM_DIR、なければ ~/.config/kaldeo、/etc/kaldeo の順）、\n"
            "製品の設定ファイル（KALDEO_COMMON_APPDATA、なければ /var/lib/kaldeo）、\n"
            "レジストリファイル（KALDEO_REGISTRY_FILE）から読みます。"),
        QStringLiteral("The settings are read as the accounting product reads them: AppInfo.ini "
                       "(KALDEO_PROGRAM_DIR, else ~/.config/kaldeo, else /etc/kaldeo), the "
                       "product settings file (KALDEO_COMMON_APPDATA, else /var/lib/kaldeo) and "
                       "the registry file (KALDEO_REGISTRY_FILE).")}},
      {{QStringLiteral("終了コード"), QStringLiteral("Exit status")},
       {QStringLiteral(
            "終了コード: 0 = 作成した、1 = 取り消した、2 = 失敗した、または引数の誤り。"),
        QStringLiteral("0: the file was created; 1: cancelled; 2: failed, or wrong "
                       "arguments.")}},
  };
  return d;
}

}  // namespace

const usage::Doc& WizardUsageDoc() {
  // Built once, at the first call; the returned reference stays valid for the rest of the run.
  static const usage::Doc doc = makeDoc();
  return doc;
}

QString WizardUsage() { return usage::helpText(WizardUsageDoc()); }

std::optional<int> AnswerWizardOptions(const QStringList& args, const char* version, std::FILE* out,
                                       std::FILE* err) {
  // One such argument anywhere is enough to keep the wizard from starting. A host's
  // "123,456,7,file" has none and passes through.
  bool any = false;
  for (const QString& a : args) any = any || a.startsWith(QStringLiteral("--"));
  if (!any) return std::nullopt;
  // An option counts only when it stands alone: "--help --version" matches neither test and ends
  // in the refusal below.
  if (args.size() == 1 && args[0] == QStringLiteral("--help")) {
    std::fputs(WizardUsage().toUtf8().constData(), out);
    return 0;
  }
  if (args.size() == 1 && args[0] == QStringLiteral("--version")) {
    std::fprintf(out, "kaldeo-wizard %s\n", version);
    return 0;
  }
  // The message quotes all arguments joined by blanks, so "--foo bar" is shown whole and not just
  // the part that was refused.
  std::fprintf(err, "%s\n",
               QStringLiteral("kaldeo-wizard: 引数「%1」は使えません。\n"
                              "使い方は kaldeo-wizard --help で表示します。")
                   .arg(args.join(u' '))
                   .toUtf8()
                   .constData());
  // The same code as a failed run, as the exit status section of the help says.
  return 2;
}
