#pragma once
// The export job: everything the header blocks of the intermediate file need, and the
// remembered client and target file per target kind (Kaldeo.ini).
//
// TComDataExport is the family's base; TUtiwakesyoDataExport is this program's job (target
// kind "UG", business prefix "UG13"), which writes the DATA block from an IExportDataSource.
// The wizard (and the command-line tool) create one job at start, fill its fields as the
// user goes, let it build the file (WriteIntermediateFile) and destroy it at the end; the
// destructor writes Kaldeo.ini.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "export/DataBlock.h"
#include "export/OutputTarget.h"
#include "export/ReadBack.h"
#include "export/XmlSaveDoc.h"
#include "platform/Date.h"

// The registry as the product lookup needs it: the direct subkeys of a key (nullopt when the
// key does not exist) and a string value (nullopt when missing).
struct TRegistryAccess {
  std::function<std::optional<QStringList>(const QString& key)> subKeys;
  std::function<std::optional<QString>(const QString& key, const QString& valueName)> readString;
};

class RegistryFile;
// The product lookup's view of the platform's registry file (shared, kept alive by the view).
TRegistryAccess RegistryAccessOf(std::shared_ptr<const RegistryFile> registry);

// Reads valueName ("Product", "Version") of the installed accounting product: among the
// subkeys of baseKey, the last one (walking from the last to the first) whose lower-cased
// name contains zaimuRegKey lower-cased followed by "10". Empty when the key, a matching
// subkey or the value is missing.
QString LookupProductRegistryValue(const TRegistryAccess& registry, const QString& baseKey,
                                   const QString& zaimuRegKey, const QString& valueName);

// Where the job finds its surroundings. fromEnvironment() uses the published AppInfo values,
// the common application-data folder and the machine registry file of the platform layer.
struct TExportJobPlaces {
  std::filesystem::path dataDir;  // common application-data folder / HomeDir
  QString regKey;                 // AppInfo Application/RegKey
  QString zaimuRegKey;            // AppInfo Zaimu/RegKey
  TRegistryAccess registry;       // empty functions: no product installed

  static TExportJobPlaces fromEnvironment();
};

// Section of Kaldeo.ini for a target kind ("UG" -> "UTIWAKESYO"); empty for an unknown kind.
QString KaldeoIniSection(const QString& targetKind);

class TComDataExport {
 public:
  virtual ~TComDataExport();
  TComDataExport(const TComDataExport&) = delete;
  TComDataExport& operator=(const TComDataExport&) = delete;

  // The three blocks of the intermediate file (SYSTEM and BASIC create REPORT's children;
  // SetSystemNode creates REPORT itself).
  void SetSystemNode(TXmlSaveDoc& doc) const;
  // Throws EDataExportError 256 for a business prefix the family does not know.
  void SetBasicNode(TXmlSaveDoc& doc) const;
  virtual void SetDataNode(TXmlSaveDoc& doc) = 0;

  // Builds the whole document (SYSTEM, BASIC, DATA) and saves it atomically to targetFile.
  // Nothing is written unless all three blocks were built. The target is checked
  // (CheckTarget) before the document is built and again right before it is saved; a refused
  // target throws EXmlSaveError with the check's message and nothing is written.
  // The saved file is read back before it replaces the target (export/ReadBack.h); a
  // difference throws EXmlSaveError saying what differed, and nothing is replaced.
  // With save false everything but the save is done (the checks of a dry run).
  void WriteIntermediateFile(bool save = true);
  // Asked after the document was built and before it is saved; a non-empty answer cancels
  // the save with that message (EXmlSaveError). kaldeo-export --strict refuses a data set
  // with warnings this way.
  std::function<QString()> beforeSave;

  // The places of the installation the intermediate file keeps out of: those of the started
  // environment, this job's Kaldeo.ini and the chosen data set's folder.
  TOutputTargetPlaces outputPlaces() const;
  // The shared check of an intermediate-file target (export/OutputTarget.h) for file.
  TOutputTargetCheck CheckTarget(const QString& file) const;

  // Writes DATA, KOMONSAKI and (when not started by a host with a function id) EXPORTFILE
  // into the target kind's section. Throws IniError. The destructor calls it and reports a
  // failure through the user prompt instead of throwing.
  void SaveSettings() const;
  std::filesystem::path settingsFile() const { return settingsDir / "Kaldeo.ini"; }

  // Identity (fixed at creation).
  // Paths the user sees and edits (targetFile) are kept as text; the others as paths.
  QString programFileName;  // upper-cased, without folder
  std::filesystem::path programDir;
  QString programDrive;  // always empty here: paths have no drive part
  std::filesystem::path dataDir;
  std::filesystem::path settingsDir;  // dataDir / "ini", created at creation
  QString caption;
  QString targetDisplayName;
  QString targetKind;
  std::int32_t hostFunctionId = 0;
  QString businessPrefix;  // GYOUMUPREFIX
  std::int32_t formatVersion = 1;
  std::int32_t functionId = 1;
  QString linkedProgramVersion;  // CONNECTEDPROGRAMVER
  QString productName;           // PROGRAMNAME
  QString productVersion;        // PROGRAMVER
  QString minimumProductVersion;

  // The chosen data set and the run (filled by the wizard).
  QString clientName;  // KOMONSAKINAME
  std::int32_t termNumber = 0;
  TDate fiscalYearStart;
  TDate fiscalYearEnd;
  std::int32_t closingDay = 99;
  std::int32_t incomeKind = 0;
  std::int32_t roundingKind = 0;
  bool includeDetails = false;
  QString dataPath;
  std::string rememberedData;  // DATA of Kaldeo.ini, carried through byte for byte
  std::int32_t startSlot = 0;
  std::int32_t endSlot = 0;
  std::int32_t lastSlot = 0;
  std::int32_t taxBasis = 0;  // 0 tax included, 1 tax excluded
  std::int32_t simplifiedTaxation = 0;
  std::int32_t taxBusinessKind = 0;
  std::int32_t piledUpTax = 0;
  std::int32_t dataType = 0;
  std::int32_t codeType = 0;
  QString targetFile;
  std::int32_t selectionDataType = 1;
  QString dataVersionText;
  QString dataMajorVersion;

 protected:
  // What the blocks handed to the document, for the read-back of the save. SetDataNode
  // fills the accounts.
  TWrittenContent written_;

  TComDataExport(const std::filesystem::path& programPath, std::int32_t hostFunctionId,
                 const QString& hostTargetFile, const QString& targetKind,
                 const QString& businessPrefix, const QString& targetDisplayName,
                 const TExportJobPlaces& places);

 private:
  void readSettings();
};

class TUtiwakesyoDataExport : public TComDataExport {
 public:
  TUtiwakesyoDataExport(const std::filesystem::path& programPath, std::int32_t hostFunctionId,
                        const QString& hostTargetFile,
                        const TExportJobPlaces& places = TExportJobPlaces::fromEnvironment());
  ~TUtiwakesyoDataExport() override;

  // The source of the DATA block's balances (the aggregation engine's adapter); not owned.
  void setDataSource(IExportDataSource* source) { dataSource_ = source; }
  // The balance request built from the job's fields.
  TDataLoadRequest dataLoadRequest() const;
  // Loads through the data source (any failure: EDataExportError 1) and writes DATA.
  void SetDataNode(TXmlSaveDoc& doc) override;

 private:
  IExportDataSource* dataSource_ = nullptr;
};
