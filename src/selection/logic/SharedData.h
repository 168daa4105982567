#pragma once
// The seam between the wizard's data connection and the exchange of data sets kept on a
// share: the wizard asks for the share of its data folder, receives before use and stores
// back after use through this interface; TSharedDataExchange does it with the data list
// controller, TNoSharedData (client modes, tests) says that nothing lives on a share.
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class TDataSentakuListCtl;

// The shared-data path of a data folder and its data list row's flags.
struct TSharedPathInfo {
  std::filesystem::path localPath;   // the data folder as chosen
  std::filesystem::path sharedPath;  // the share folder it is a working copy of (or itself)
  int netDrive = 0;                  // 1: the data set lives on the shared server
  int kyoyuLock = 0;                 // 1: it has been taken out from there
};

class ISharedDataExchange {
 public:
  virtual ~ISharedDataExchange() = default;
  // nullopt when the path cannot be converted.
  virtual std::optional<TSharedPathInfo> ConvertPath(const std::filesystem::path& dataPath) = 0;
  // 1 when the data set was received (taken out of the share) / sent back. May throw; the
  // message of the exception is shown.
  virtual int Receive(const TSharedPathInfo& info) = 0;
  virtual int Send(const TSharedPathInfo& info) = 0;
  // 1 when a received data set was set free again without copying anything back.
  virtual int Release(const TSharedPathInfo&) { return 0; }
  // Whether the last Receive copied the share's files into the local folder.
  virtual bool LastReceiveCopied() const { return false; }
  // Merged or distributed member data sets of a data folder (checked before sending back).
  virtual std::vector<std::filesystem::path> MemberDataSets(const std::filesystem::path&) {
    return {};
  }
  // What the last Receive or Send did, for a report; empty when nothing was done.
  virtual QString LastAction() const { return {}; }
  // Its kind: "received", "stored", "refused" or "failed"; empty when nothing was done.
  virtual QString LastOutcome() const { return {}; }
  // Whether this data set itself is known to be damaged (its information file says status
  // 10). Asked before storing back: the framework's damaged flag tells only about the data
  // set that the verification looked at last.
  virtual bool IsDamaged(const std::filesystem::path& folder);
};

// No share: every path converts to itself with NETDRIVE 0, so nothing is ever exchanged.
class TNoSharedData : public ISharedDataExchange {
 public:
  std::optional<TSharedPathInfo> ConvertPath(const std::filesystem::path& dataPath) override;
  int Receive(const TSharedPathInfo&) override { return 0; }
  int Send(const TSharedPathInfo&) override { return 0; }
};

// The real exchange in stand-alone mode, quiet as the automatic steps are.
class TSharedDataExchange : public ISharedDataExchange {
 public:
  TSharedDataExchange();
  ~TSharedDataExchange() override;
  std::optional<TSharedPathInfo> ConvertPath(const std::filesystem::path& dataPath) override;
  int Receive(const TSharedPathInfo& info) override;
  int Send(const TSharedPathInfo& info) override;
  int Release(const TSharedPathInfo& info) override;
  bool LastReceiveCopied() const override;
  std::vector<std::filesystem::path> MemberDataSets(const std::filesystem::path& folder) override;
  QString LastAction() const override;
  QString LastOutcome() const override;
  // Also a data list row marked broken (DATA_STATUS 1).
  bool IsDamaged(const std::filesystem::path& folder) override;

 private:
  TDataSentakuListCtl& ctl();
  std::unique_ptr<TDataSentakuListCtl> ctl_;
};
