#pragma once
// Demo and benchmark data of the accounting product: company data sets with a realistic
// Japanese chart of accounts, sub-accounts, opening balances and a deterministic balanced
// journal, and a whole installation (settings files, registry file, system database with
// operators and the data list, several data sets) in one folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/SchemaBuilder.h"
#include "platform/Date.h"

namespace schema {

enum class ChartKind { Corporation, Individual, Medical };

struct CompanyPlan {
  ChartKind chart = ChartKind::Corporation;
  std::string entText;  // UTF-8; data list name
  std::string shougou;  // UTF-8; company (or person's) name
  std::string kana;     // UTF-8
  std::string code;     // company code (ASCII)
  int codeType = 1;     // 1 for corporations and medical data; 1..4 for individuals
  TDate kishu, kimatu;  // fiscal year
  int sime = 99;        // closing day
  int nendo = 1;
  int verMajor = 10, verMinor1 = 2, verMinor2 = 0;
  std::int64_t entries = 1000;  // journal entries; each has a debit and a credit line
  std::uint32_t seed = 1;
  int tantou = 0;
  // Full operator codes (group * 10000 + login code) given rights to this data set.
  std::vector<int> licensedOperators;
  bool optionalAccdef1Columns = true;

  int dataType() const {
    return chart == ChartKind::Individual ? 2 : chart == ChartKind::Medical ? 3 : 1;
  }
};

// Creates dbName (a new file) and fills it. progress, when given, is called with the
// number of journal entries written so far.
void createCompanyDataSet(const std::string& dbName, const CompanyPlan& plan,
                          const DbLogin& login = {},
                          const std::function<void(std::int64_t)>& progress = {});

struct InstallationOptions {
  std::int64_t entries = 2000;  // journal entries of the main corporation's data set
  std::string adminPassword = "kanri";
  std::string operatorPassword = "keiri";
};

// What a created installation holds, for the caller and the tests.
struct Installation {
  std::filesystem::path root;
  std::filesystem::path programDir;     // AppInfo.ini
  std::filesystem::path commonAppData;  // KALDEO_COMMON_APPDATA
  std::filesystem::path dataDir;        // <commonAppData>/<HomeDir>
  std::filesystem::path sysDir;         // <dataDir>/data: qzdef.fdb and the data folders
  std::filesystem::path documentsDir;
  std::filesystem::path registryFile;
  std::filesystem::path lockDir;  // FIREBIRD_LOCK of every program using it
  std::filesystem::path envFile;  // shell lines exporting the variables above
  std::vector<std::filesystem::path> dataFolders;
  int adminOperator = 10;     // login code, job level 9
  int ordinaryOperator = 11;  // login code, job level 1, rights to data sets 1 and 3 only
};

// Creates the installation in root, which must not exist or be empty.
Installation createInstallation(const std::filesystem::path& root,
                                const InstallationOptions& options = {});

}  // namespace schema
