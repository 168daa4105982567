// kaldeo-export's usage: the --help text and, at build time, its manual pages.
#include "cli/CliOptions.h"
#include "platform/UsageText.h"

namespace {

// Fills one document field by field with the program name, the synopsis, the descriptions, the
// options and the closing sections, with each text written in Japanese and in English. The result
// is more than prose: the option list in it is also what the command-line parser is configured
// from, so an edit to an option's name here changes what the program accepts. CliUsageDoc builds
// the document once and hands it out, and CliUsage turns it into the help text.
usage::Doc makeDoc() {
  usage::Doc d;
  // The synopsis lines below leave the name out. The parser's set-up, the hint under its errors
  // and the logoff spell it out for themselves, so a rename has to reach those places too.
  d.program = QStringLiteral("kaldeo-export");
  // In each pair the Japanese text comes first and the English second. Both are plain strings, so
  // a swapped pair would still compile and only show up as the wrong language.
  d.summary = {QStringLiteral("会計データから内訳書の中間ファイルを作成する"),
               QStringLiteral("create the intermediate file of the breakdown statements from "
                              "accounting data")};
  // The two forms may be mixed: exports from a list file are appended after the pairs given on the
  // line. Under --check the --out of a pair may be missing.
  d.synopsis = {
      {QStringLiteral("--data-dir DIR --out FILE [--data-dir DIR --out FILE ...] [オプション]"),
       QStringLiteral("--data-dir DIR --out FILE [--data-dir DIR --out FILE ...] [OPTION...]")},
      {QStringLiteral("--list FILE [オプション]"), QStringLiteral("--list FILE [OPTION...]")},
  };
  d.description = {
      QStringLiteral("会計データから内訳書の中間ファイル（Shift_JIS の XML）を作成します。"),
      QStringLiteral("Creates the intermediate file of the breakdown statements (XML in "
                     "Shift_JIS) from a data set of the accounting product, with the same "
                     "checks as the wizard kaldeo-wizard.")};
  // The first string of an entry is parsed, so its form matters: two dashes, the name, then at
  // most one space and a value name. "--tax 0|1" is split at the first space into the option "tax"
  // with the value name "0|1", while "--strict" has nothing after the name and so takes no value.
  // A new entry also needs its branch in ParseCliArguments, which otherwise refuses it as unknown.
  // Ranges and defaults in the texts are only words: the 0-15 of --end-slot is enforced there by
  // strictInt, and must be changed in both places.
  d.options = {
      {QStringLiteral("--data-dir DIR"),
       {QStringLiteral("会計データのフォルダ（続く --out と組にします。複数組を指定できます）"),
        QStringLiteral("the company data folder (paired with the --out that follows; the pair "
                       "may be repeated)")}},
      {QStringLiteral("--out FILE"),
       {QStringLiteral("作成する中間ファイル"), QStringLiteral("the intermediate file to create")}},
      {QStringLiteral("--list FILE"),
       {QStringLiteral("「データフォルダ<タブ>中間ファイル」を1行に1組書いた一覧ファイル（UTF-8、#"
                       "で始まる行は無視）"),
        QStringLiteral("a list file of one \"data folder<TAB>file\" pair a line (UTF-8; lines "
                       "starting with # are ignored)")}},
      {QStringLiteral("--end-slot N"),
       {QStringLiteral("集計の終了期間 0～15（既定: "
                       "データの最終期間。開始は常にデータの最初の期間）"),
        QStringLiteral("the last period slot 0-15 (default: the data set's last slot; the "
                       "start is always its first slot)")}},
      {QStringLiteral("--tax 0|1"),
       {QStringLiteral("消費税計算区分 0=税込み 1=税抜き（既定: データの設定 TAXDEFUH）"),
        QStringLiteral("the tax basis: 0 tax included, 1 tax excluded (default: the data "
                       "set's TAXDEFUH)")}},
      {QStringLiteral("--operator CODE"),
       {QStringLiteral("オペレータコード（既定: 環境変数 KALDEO_OPERATOR）"),
        QStringLiteral("the operator code (default: KALDEO_OPERATOR)")}},
      {QStringLiteral("--host HOST"),
       {QStringLiteral("クライアント(C/S)としてデータサーバー HOST に接続します\n"
                       "（省略時は財務会計の設定ファイルに従い、前回のログインがクライアントなら"
                       "そのデータサーバー、\n"
                       "それ以外はスタンドアロン）"),
        QStringLiteral("runs as a client of the data server HOST (default: as the product "
                       "settings file says: the data server of the last logon when it was a "
                       "client's, else stand-alone)")}},
      {QStringLiteral("--standalone"),
       {QStringLiteral("設定ファイルにかかわらずスタンドアロンで実行します"),
        QStringLiteral("runs stand-alone whatever the settings file says (not with --host)")}},
      {QStringLiteral("--check"),
       {QStringLiteral("残高を確認して結果を表示します（中間ファイルは作成しません。--out "
                       "は省略可）"),
        QStringLiteral("checks the balances and prints the findings; no file is written "
                       "(--out may be left out)")}},
      {QStringLiteral("--report FILE"),
       {QStringLiteral("実行の記録を JSON で FILE に保存します（中間ファイルとは別のファイル）"),
        QStringLiteral("writes a JSON record of the run to FILE (not one of the intermediate "
                       "files)")}},
      {QStringLiteral("--strict"),
       {QStringLiteral("確認の警告があるデータを失敗とします（中間ファイルは作成しません）"),
        QStringLiteral("a warning of the balance checks fails its data set (no file is written "
                       "for it)")}},
      {QStringLiteral("--version"),
       {QStringLiteral("バージョンを表示します"), QStringLiteral("prints the program's version")}},
      {QStringLiteral("--help"),
       {QStringLiteral("この説明を表示します"), QStringLiteral("prints this usage")}},
  };
  // These texts state behaviour that is coded elsewhere and must follow it by hand. The exit
  // status 2 is set in the export run, and a stop gives 128 plus the signal number, so SIGINT,
  // signal 2, gives 130.
  d.sections = {
      {{QStringLiteral("パスワードと設定"), QStringLiteral("Password and settings")},
       {QStringLiteral(
            "パスワードは引数では渡せません。環境変数 "
            "KALDEO_PASSWORD、なければ標準入力の1行目から読みます。\n"
            "設定は財務会計と同じ "
            "AppInfo.ini（KALDEO_PROGRAM_DIR、なければ ~/.config/kaldeo、/etc/kaldeo の順）、\n"
            "製品の設定ファイル（KALDEO_COMMON_APPDATA、なければ /var/lib/kaldeo）、\n"
            "レジストリファイル（KALDEO_REGISTRY_FILE）から読みます。"),
        QStringLiteral("The password is never an argument: it is read from KALDEO_PASSWORD, "
                       "else from the first line of standard input.\n"
                       "\n"
                       "The settings are read as the accounting product reads them: AppInfo.ini "
                       "(KALDEO_PROGRAM_DIR, else ~/.config/kaldeo, else /etc/kaldeo), the "
                       "product settings file (KALDEO_COMMON_APPDATA, else /var/lib/kaldeo) and "
                       "the registry file (KALDEO_REGISTRY_FILE).")}},
      {{QStringLiteral("終了コード"), QStringLiteral("Exit status")},
       {QStringLiteral("終了コード: 0 = すべての中間ファイルを作成した（--check: "
                       "すべて確認できた）、2 = 作成できなかったものがある、または引数の誤り、\n"
                       "          128 + シグナル番号 = Ctrl-C（SIGINT: "
                       "130）、SIGTERM（143）、SIGHUP（129）で中断した。\n"
                       "確認の警告と注意は終了コードを変えません（--strict の警告を除く）。\n"
                       "メッセージは標準エラーに、複数データの結果表は標準出力に出力します。"),
        QStringLiteral("0: every file was created (with --check: every data set was checked).\n"
                       "2: a file was not created, or the arguments were wrong.\n"
                       "128 + the signal: stopped by Ctrl-C (SIGINT, 130), SIGTERM (143) or "
                       "SIGHUP (129).\n"
                       "\n"
                       "Findings of the balance checks never change the exit status, except "
                       "warnings under --strict. Messages go to standard error; with several "
                       "data sets a table of outcomes goes to standard output.")}},
  };
  return d;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// header only forward-declares the type; code that reads its fields must include
// platform/UsageText.h, as the parser does.
const usage::Doc& CliUsageDoc() {
  static const usage::Doc doc = makeDoc();
  return doc;
}

// Uses the same document as the parser, so an option added to the list reaches both without a
// second edit.
QString CliUsage() { return usage::helpText(CliUsageDoc()); }
