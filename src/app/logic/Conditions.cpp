#include "app/logic/Conditions.h"

#include <QDir>

#include "app/logic/TargetFileRule.h"
#include "checks/BalanceChecks.h"
#include "database/Wareki.h"
#include "export/ComDataExport.h"
#include "platform/FiscalCalendar.h"

namespace {

// The calendar month in which fiscal month index n (0-11) of the year ends.
TDate calendarMonth(int n, TDate kishu, std::int32_t closingDay) {
  return fiscal::closingDate(n, closingDay, kishu);
}

}  // namespace

TPeriodPreset PeriodPresetOf(const TDataSetFacts& f) {
  TPeriodPreset p;
  p.kishu = f.kishu;
  p.kimatu = f.kimatu;
  p.kaisi = f.kaisi;
  p.sime = f.sime;
  p.startSlot = f.firstSlot;
  p.endSlot = f.lastSlot;
  if (f.taxDefUH == 0) p.taxIncluded = true;
  if (f.taxDefUH == 1) p.taxIncluded = false;
  return p;
}

int FiscalMonthOfSlot(int slot) { return fiscal::fiscalMonthOfSlot(slot); }

QString PeriodLine(const TPeriodChoice& period, TDate kishu, std::int32_t closingDay) {
  const QString head = QStringLiteral(" 計算対象期間  : ");
  const int startIndex = FiscalMonthOfSlot(period.startSlot) - 1;
  const QString start =
      FormatDateKanji(u"yyyy年m月", kEraTextName, calendarMonth(startIndex, kishu, closingDay));
  if (period.startSlot == period.endSlot) return head + start;
  int endIndex = FiscalMonthOfSlot(period.endSlot) - 1;
  // A shortened year ends in its closing slot: the month shown is the one before it.
  if (fiscal::endsInShortYearClosing(period.endSlot, period.lastSlot))
    endIndex = FiscalMonthOfSlot(period.endSlot - 1) - 1;
  const QString end =
      FormatDateKanji(u"yy年m月", kEraTextName, calendarMonth(endIndex, kishu, closingDay));
  return head + start + QStringLiteral(" ～ ") + end;
}

QStringList BuildSummary(TComDataExport& job, const TSummaryChoices& c) {
  QStringList lines;
  lines << QStringLiteral("【連動元情報】");
  lines << QStringLiteral(" 会社名        : %1").arg(job.clientName);
  if (job.termNumber > 0)
    lines << QStringLiteral(" 会計年度      : %1 期").arg(job.termNumber);
  else
    lines << QStringLiteral(" 会計年度      : %1 期").arg(QStringLiteral("-"));
  lines << QStringLiteral(" 会計期間      : %1 ～ %2")
               .arg(FormatDateKanji(u"yyyy年m月d日", kEraTextName, job.fiscalYearStart),
                    FormatDateKanji(u"yyyy年m月d日", kEraTextName, job.fiscalYearEnd));

  TExportRequest request;
  request.startSlot = c.period.startSlot;
  request.endSlot = c.period.endSlot;
  request.lastSlot = c.period.lastSlot;
  request.taxBasis = c.taxIncludedSelected ? 0 : 1;
  // Started by the host, the job keeps the host's file.
  if (!c.startedByHost) request.targetFile = ResolveTargetFile(c.targetFileText, c.defaultFolder);
  ApplyRequest(request, job);

  lines << QString() << QStringLiteral("【計算条件】");
  lines << PeriodLine(c.period, job.fiscalYearStart, job.closingDay);
  // Slots 14 and 15 of a March year both read "3月" above; whether the closing entries are
  // in is said in words.
  lines << (IncludesClosingEntries(c.period.endSlot, c.period.lastSlot)
                ? QStringLiteral(" 決算整理仕訳  : 含む")
                : QStringLiteral(" 決算整理仕訳  : 含まない"));
  lines << (job.taxBasis == 1 ? QStringLiteral(" 消費税計算区分: 税抜き")
                              : QStringLiteral(" 消費税計算区分: 税込み"));

  if (!c.startedByHost) {
    lines << QString() << QStringLiteral("【中間ﾌｧｲﾙ】");
    lines << QStringLiteral(" ") + job.targetFile;
  }
  return lines;
}
