/*
 * Builds the XML file that carries accounting data to a tax or statement program, for one job
 * object. The constructor settles the identity, folders, product values and remembered settings;
 * the fiscal year, data path and similar values must be in place before WriteIntermediateFile
 * runs. That method fixes the order of the SYSTEM, BASIC and data parts and saves the result,
 * while the job class supplies the data part through SetDataNode. The target kind selects the
 * settings section and the business prefix selects the BASIC contents. A nonzero hostFunctionId
 * marks a job started by the host, whose target file is neither read from nor written to the
 * settings. The destructor saves the settings.
 */
#include "export/ComDataExport.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <system_error>

#include "export/ExportError.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {

// encodeName gives the bytes of the local file name encoding, and fromPath undoes it with
// decodeName, so both directions must stay a pair.
std::filesystem::path toPath(const QString& s) {
  return std::filesystem::path(QFile::encodeName(s).toStdString());
}
QString fromPath(const std::filesystem::path& p) {
  return QFile::decodeName(QByteArray(p.c_str()));
}

// A path stored by a Windows installation uses backslashes; here they stand for '/'.
QString nativeStoredPath(const QString& s) { return fromPath(fileutil::fromStoredPath(s)); }

// The fixed width keeps the zeros: 1 April 2024 becomes "20240401".
QString yyyymmdd(TDate d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", d.year(), d.month(), d.day());
  return QString::fromLatin1(buf);
}

const QString kKomonsaki = QStringLiteral("KOMONSAKI");
const QString kData = QStringLiteral("DATA");
const QString kExportFile = QStringLiteral("EXPORTFILE");

}  // namespace

QString LookupProductRegistryValue(const TRegistryAccess& registry, const QString& baseKey,
                                   const QString& zaimuRegKey, const QString& valueName) {
  // Both accessors are callables that may be unset; the value then reads as empty, as it does when
  // the subkeys cannot be listed.
  if (!registry.subKeys || !registry.readString) return {};
  const std::optional<QStringList> subKeys = registry.subKeys(baseKey);
  if (!subKeys) return {};
  // The subkey must contain the key followed by the two-digit number 10, compared in lower case: a
  // key "Abc" looks for "abc10" anywhere in the name.
  const QString pattern =
      zaimuRegKey.toLower() + QStringLiteral("%1").arg(10, 2, 10, QLatin1Char('0'));
  // From the last subkey to the first: the newest installation is listed last.
  for (qsizetype i = subKeys->size() - 1; i >= 0; --i) {
    const QString& sub = (*subKeys)[i];
    if (!sub.toLower().contains(pattern)) continue;
    // The first match decides. When it lacks the value the result is empty, and earlier subkeys
    // are not tried.
    return registry.readString(baseKey + QLatin1Char('\\') + sub, valueName).value_or(QString());
  }
  return {};
}

// The kind is matched exactly. An unknown one gives an empty section name, which makes both
// readSettings and SaveSettings return without touching the file.
QString KaldeoIniSection(const QString& targetKind) {
  static const std::pair<const char*, const char*> kSections[] = {
      {"HJ", "HOJINZEI"},       {"HJ_G", "HOJINZEI_G"},  {"SY", "SYOUHIZEI"},
      {"UG", "UTIWAKESYO"},     {"UG_G", "GAIKYOUSYO"},  {"ST", "SYOTOKUZEI"},
      {"ST_G", "SYOTOKUZEI_G"}, {"RC", "RENKETUNOUZEI"}, {"RC_G", "RENKETUNOUZEI_G"},
  };
  for (const auto& [kind, section] : kSections) {
    if (targetKind == QLatin1String(kind)) return QString::fromLatin1(section);
  }
  return {};
}

TComDataExport::TComDataExport(const std::filesystem::path& programPath,
                               std::int32_t hostFunctionId_, const QString& hostTargetFile,
                               const QString& targetKind_, const QString& businessPrefix_,
                               const QString& targetDisplayName_, const TExportJobPlaces& places) {
  // 1. The program's identity.
  programFileName = fromPath(programPath.filename()).toUpper();
  programDir = programPath.parent_path();
  programDrive.clear();
  // 2. Data and settings folders. A folder that cannot be created is not an error here:
  // the settings then read as empty and the save at the end reports the failure.
  dataDir = places.dataDir;
  settingsDir = dataDir / "ini";
  std::error_code ec;
  std::filesystem::create_directories(settingsDir, ec);
  // 3. The installed accounting product.
  productName = LookupProductRegistryValue(places.registry, places.regKey, places.zaimuRegKey,
                                           QStringLiteral("Product"));
  productVersion = LookupProductRegistryValue(places.registry, places.regKey, places.zaimuRegKey,
                                              QStringLiteral("Version"));
  // 4. Fixed values.
  minimumProductVersion = QStringLiteral("10.0.0");
  linkedProgramVersion = QStringLiteral("10.0.0");
  targetDisplayName = targetDisplayName_;
  targetKind = targetKind_;
  hostFunctionId = hostFunctionId_;
  businessPrefix = businessPrefix_;
  formatVersion = 1;
  // A job without a host counts as function 1. SetBasicNode uses this number to tell the ST14
  // forms apart.
  functionId = hostFunctionId != 0 ? hostFunctionId : 1;
  selectionDataType = 1;
  // The test is for a contained text, so "ST_G" is treated like "ST". Kinds with neither text,
  // such as "HJ" or "UG", keep 1.
  if (targetKind.contains(QLatin1String("ST"))) {
    selectionDataType = 2;
  } else if (targetKind.contains(QLatin1String("SY"))) {
    selectionDataType = 0;
  }
  dataVersionText = QStringLiteral("10.0");
  dataMajorVersion = QStringLiteral("10");
  // 5. The data set is not chosen yet.
  closingDay = 99;
  // 6, 7. Target file and the remembered values.
  targetFile = hostTargetFile;
  // Must come last: it chooses the section by targetKind, and without a host it replaces the
  // targetFile just set.
  readSettings();
}

TComDataExport::~TComDataExport() {
  // An exception leaving a destructor would end the program, so every failure stops here. The
  // derived part is already destroyed at this point, so the save can rely only on members of this
  // class.
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    // The job is destroyed while the program closes; a settings file that cannot be written
    // is told to the user, and the close goes on.
    showMessage(QStringLiteral("設定ファイル(Kaldeo.ini)を保存できませんでした。\r%1")
                    .arg(QString::fromStdString(e.what())),
                PromptIcon::Error);
  } catch (...) {
    showMessage(QStringLiteral("設定ファイル(Kaldeo.ini)を保存できませんでした。"),
                PromptIcon::Error);
  }
}

void TComDataExport::readSettings() {
  const QString section = KaldeoIniSection(targetKind);
  if (section.isEmpty()) return;
  const IniFile ini(settingsFile());
  // Each value is caught on its own, so one undecodable text does not cost the others.
  auto readText = [&](const QString& key) -> QString {
    try {
      return ini.readString(section, key);
    } catch (const IniError&) {
      return {};  // a value that is not CP932 reads as missing
    }
  };
  clientName = readText(kKomonsaki);
  // Read as raw bytes and written back the same way, so this value never passes through a text
  // conversion that could fail or change it.
  rememberedData = ini.readRaw(section, kData).value_or(std::string());
  // A job started by the host keeps the host's file and never reads EXPORTFILE.
  if (hostFunctionId == 0) targetFile = nativeStoredPath(readText(kExportFile));
}

void TComDataExport::SaveSettings() const {
  const QString section = KaldeoIniSection(targetKind);
  if (section.isEmpty()) return;
  std::error_code ec;
  // Tried again because the folder may have been missing or removed since construction. The error
  // code is ignored; a folder that is still missing shows up when the file is saved.
  std::filesystem::create_directories(settingsDir, ec);
  IniFile ini(settingsFile());
  // The values are collected first and written by the explicit save() below, whose exception
  // reaches the caller.
  ini.setAutoSave(false);
  ini.writeRaw(section, kData, rememberedData);
  ini.writeString(section, kKomonsaki, clientName);
  // A host's file is left out, so the EXPORTFILE remembered from a run without a host stays as it
  // was.
  if (hostFunctionId == 0) ini.writeString(section, kExportFile, targetFile);
  ini.save();
}

// Creates the REPORT root when the document has none. SetBasicNode hangs its node under
// doc.root(), so this has to run before it.
void TComDataExport::SetSystemNode(TXmlSaveDoc& doc) const {
  TXmlSaveDoc::Node report =
      doc.root() != nullptr ? doc.root() : doc.CreateRoot(QStringLiteral("REPORT"));
  TXmlSaveDoc::Node system = doc.AddElement(report, QStringLiteral("SYSTEM"));
  doc.AddTextElement(system, QStringLiteral("GYOUMUPREFIX"), businessPrefix);
  doc.AddTextElement(system, QStringLiteral("VERSION"), QString::number(formatVersion));
  doc.AddTextElement(system, QStringLiteral("FUNCTIONID"), QString::number(functionId));
  doc.AddTextElement(system, QStringLiteral("CONNECTEDPROGRAMVER"), linkedProgramVersion);
  doc.AddTextElement(system, QStringLiteral("PROGRAMNAME"), productName);
  doc.AddTextElement(system, QStringLiteral("PROGRAMVER"), productVersion);
}

namespace {

// The codes are constants and do not depend on the data set; only the YearsPattern prefixes get
// this block.
void addPatternBlock(TXmlSaveDoc& doc, TXmlSaveDoc::Node basic) {
  TXmlSaveDoc::Node pattern = doc.AddElement(basic, QStringLiteral("PATTERN"));
  TXmlSaveDoc::Node bs = doc.AddElement(pattern, QStringLiteral("BS"));
  TXmlSaveDoc::Node ca = doc.AddElement(bs, QStringLiteral("CA"));
  doc.AddTextElement(ca, QStringLiteral("Doubtful"), QStringLiteral("A2"));
  TXmlSaveDoc::Node ppe = doc.AddElement(bs, QStringLiteral("PPE"));
  doc.AddTextElement(ppe, QStringLiteral("DepImp"), QStringLiteral("B6"));
  TXmlSaveDoc::Node ioa = doc.AddElement(bs, QStringLiteral("IOA"));
  doc.AddTextElement(ioa, QStringLiteral("Doubtful"), QStringLiteral("C2"));
  doc.AddTextElement(ioa, QStringLiteral("DepImp"), QStringLiteral("D6"));
  TXmlSaveDoc::Node pl = doc.AddElement(pattern, QStringLiteral("PL"));
  doc.AddTextElement(pl, QStringLiteral("Sales"), QStringLiteral("E3"));
  doc.AddTextElement(pl, QStringLiteral("Cos"), QStringLiteral("F1"));
  doc.AddTextElement(pl, QStringLiteral("Sga"), QStringLiteral("G1"));
}

}  // namespace

// Sorts the business prefix into a kind first and then writes the elements of that kind. A new
// prefix must be added to one of the lists below, otherwise the export ends with an exception.
void TComDataExport::SetBasicNode(TXmlSaveDoc& doc) const {
  const QString& p = businessPrefix;
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (p == QLatin1String(n)) return true;
    return false;
  };
  enum class Kind {
    Years,
    YearsPattern,
    Consumption,
    IncomeBlue,
    IncomeRounding,
    Unknown
  } kind = Kind::Unknown;
  if (is({"HJ13", "HJ16", "HJ18", "HJ19", "UG13", "UG16"})) {
    kind = Kind::Years;
  } else if (is({"HJ21", "RC25"})) {
    kind = Kind::YearsPattern;
  } else if (is({"SY13", "SY26"})) {
    // ST14 alone does not decide: functions 1 and 3 take one form, 2 and 4 the other, and a
    // different number leaves the kind Unknown.
    kind = Kind::Consumption;
  } else if (p == QLatin1String("ST14") && (functionId == 1 || functionId == 3)) {
    kind = Kind::IncomeBlue;
  } else if (p == QLatin1String("ST14") && (functionId == 2 || functionId == 4)) {
    kind = Kind::IncomeRounding;
  }

  TXmlSaveDoc::Node basic = doc.AddElement(doc.root(), QStringLiteral("BASIC"));
  doc.AddTextElement(basic, QStringLiteral("KOMONSAKINAME"), clientName);
  const QString from = yyyymmdd(fiscalYearStart), to = yyyymmdd(fiscalYearEnd);
  switch (kind) {
    case Kind::Years:
    case Kind::YearsPattern:
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOFROM"), from);
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOTO"), to);
      // YearsPattern is the Years form plus the fixed block, hence the shared case.
      if (kind == Kind::YearsPattern) addPatternBlock(doc, basic);
      break;
    case Kind::Consumption: {
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOFROM"), from);
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOTO"), to);
      doc.AddTextElement(basic, QStringLiteral("HOUJINKOJINKUBUN"),
                         dataType == 2 ? QStringLiteral("2") : QStringLiteral("1"));
      doc.AddTextElement(basic, QStringLiteral("KAZEIKUBUN"),
                         simplifiedTaxation != 0 ? QStringLiteral("2") : QStringLiteral("1"));
      doc.AddTextElement(basic, QStringLiteral("KEIKASHOCHIKAZEISHISAN"),
                         p == QLatin1String("SY13") ? QStringLiteral("2") : QStringLiteral("1"));
      // The sales value is reused for purchases unless simplified taxation is on. With piledUpTax
      // 1 and simplifiedTaxation 0 both get "2"; with simplifiedTaxation 1 sales still gets "2"
      // and purchases an empty text.
      const QString uriage = piledUpTax != 0 ? QStringLiteral("2") : QStringLiteral("1");
      doc.AddTextElement(basic, QStringLiteral("URIAGEZEIGAKUKEISAN"), uriage);
      doc.AddTextElement(basic, QStringLiteral("SHIIREZEIGAKUKEISAN"),
                         simplifiedTaxation != 0 ? QString() : uriage);
      break;
    }
    case Kind::IncomeBlue:
      doc.AddTextElement(basic, QStringLiteral("AOSIROKUBUN"), QStringLiteral("1"));
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOFROM"), from);
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOTO"), to);
      doc.AddTextElement(basic, QStringLiteral("SYOTOKUSYURUI"), QString::number(incomeKind));
      break;
    case Kind::IncomeRounding: {
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOFROM"), from);
      doc.AddTextElement(basic, QStringLiteral("JIGYOUNENDOTO"), to);
      // The stored number is remapped, not copied: 1 becomes "3", 2 stays "2", and everything
      // else, including 0, becomes "1".
      const char* hasuu = roundingKind == 1 ? "3" : roundingKind == 2 ? "2" : "1";
      doc.AddTextElement(basic, QStringLiteral("HASUU_SYOUKYAKU"), QString::fromLatin1(hasuu));
      break;
    }
    case Kind::Unknown:
      // The document is already partly filled here. The exception leaves WriteIntermediateFile
      // before its save step, so the target file is not replaced.
      throw EDataExportError(QStringLiteral("業務Prefixが条件に加えられていません。"), 256,
                             QStringLiteral("SetBasicNode(BASICﾉｰﾄﾞを作成)"));
  }
}

// Built anew for each check, so it follows the data path of the moment. Before a data set is
// chosen the path is empty and no data folder is added.
TOutputTargetPlaces TComDataExport::outputPlaces() const {
  TOutputTargetPlaces places = TOutputTargetPlaces::fromEnvironment();
  places.files.push_back(settingsFile());
  if (!dataPath.isEmpty()) places.addDataFolder(toPath(dataPath));
  return places;
}

// Returns the verdict instead of throwing; WriteIntermediateFile turns a bad one into an
// EXmlSaveError with its message.
TOutputTargetCheck TComDataExport::CheckTarget(const QString& file) const {
  return CheckOutputTarget(toPath(file), outputPlaces());
}

void TComDataExport::WriteIntermediateFile(bool save) {
  // Checked first so that a refused target costs no aggregation, and again at the save: the
  // file may have changed while the data were read.
  auto refuseUnsafeTarget = [this] {
    const TOutputTargetCheck check = CheckTarget(targetFile);
    if (!check.ok()) throw EXmlSaveError(check.message);
  };
  // With save false the whole document is still built and data errors still surface, but the
  // target is not checked and no file is written.
  if (save) refuseUnsafeTarget();
  // Cleared for each run, since the data step fills it and the comparison after saving must see
  // this run's content alone.
  written_ = TWrittenContent();
  written_.clientName = clientName;
  TXmlSaveDoc doc(QStringLiteral("1.0"), QString(), QStringLiteral("Shift_JIS"));
  SetSystemNode(doc);
  SetBasicNode(doc);
  SetDataNode(doc);
  if (!save) return;
  // The last safe point before the file is replaced: a stop asked for during the build
  // leaves the previous file as it was.
  platform::throwIfStopRequested();
  // The callback is optional and runs only once the document is complete. A non-empty answer is
  // the reason for refusing and becomes the error text.
  if (beforeSave) {
    if (const QString refusal = beforeSave(); !refusal.isEmpty()) throw EXmlSaveError(refusal);
    platform::throwIfStopRequested();  // the question may have taken its time
  }
  refuseUnsafeTarget();
  // The comparison works on a local copy taken after the build. The lambda holds it by reference,
  // so it has to outlive the Save call.
  const TWrittenContent expected = written_;
  doc.Save(toPath(targetFile), [&expected](const QByteArray& readBack) {
    return CompareWrittenFile(readBack, expected);
  });
}

// The fixed arguments settle the rest: kind "UG" leads to the section UTIWAKESYO and selection
// type 1, and prefix "UG13" to the BASIC form with only the client name and the fiscal year.
TUtiwakesyoDataExport::TUtiwakesyoDataExport(const std::filesystem::path& programPath,
                                             std::int32_t hostFunctionId,
                                             const QString& hostTargetFile,
                                             const TExportJobPlaces& places)
    : TComDataExport(programPath, hostFunctionId, hostTargetFile, QStringLiteral("UG"),
                     QStringLiteral("UG13"), QStringLiteral("内訳概況書のカルデオ（内訳書）"),
                     places) {
  // Set in the body because productName is read by the base constructor, which has finished by
  // now.
  caption =
      QStringLiteral("内訳概況書のカルデオ from ") + productName + QStringLiteral("（内訳書）");
}

TUtiwakesyoDataExport::~TUtiwakesyoDataExport() = default;

TDataLoadRequest TUtiwakesyoDataExport::dataLoadRequest() const {
  TDataLoadRequest r;
  r.startSlot = startSlot;
  r.endSlot = endSlot;
  r.lastSlot = lastSlot;
  r.tax = taxBasis;
  // Only data type 3 asks for 16; the other types pass 0.
  r.jigyou = dataType == 3 ? 16 : 0;
  return r;
}

void TUtiwakesyoDataExport::SetDataNode(TXmlSaveDoc& doc) {
  std::vector<TExportAccount> accounts;
  try {
    // Thrown inside the try on purpose of the same result: a job without a data source ends in the
    // same EDataExportError as a failed load.
    if (dataSource_ == nullptr) throw std::logic_error("no data source");
    // The stop handler below must stay ahead of the catch-all, or a requested stop would be
    // reported as a failed aggregation.
    accounts = dataSource_->Load(dataLoadRequest());
  } catch (const platform::StopRequested&) {
    throw;  // not a failure of the aggregation: the run was asked to stop
  } catch (...) {
    throw EDataExportError(QStringLiteral("科目の集計処理に失敗しました。"), 1, QString());
  }
  // Outside the try, so an error while writing nodes keeps its own type. The call also receives
  // written_, which the check after saving compares with the file.
  WriteDataBlock(doc, accounts, &written_);
}
