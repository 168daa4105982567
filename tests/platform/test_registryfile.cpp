/*
 * Checks the reader of exported registry files. One body of sound and broken entries is encoded in
 * four ways, and checkContent expects the same answers from each. Further tests cover files that
 * cannot be used at all and the choice of the file's path through an environment variable.
 */
#include "platform/RegistryFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "platform/Cp932.h"

namespace {

// Backslashes are escaped twice, once for C++ and once in the file format, so four here stand for
// one in the value. The bytes of "Expand" are UTF-16 with the low byte first: 25 00, 41 00, 25 00
// and a closing zero give "%A%". The backslash after "Blob" continues the value on the next line.
const char* kBody =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\Zaimu]\r\n"
    "\"Product\"=\"財務会計 Pro\"\r\n"
    "\"Version\"=\"10.2.1\"\r\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Tolvane\\\\\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"Count\"=dword:0000001f\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03\r\n"
    "broken line without quotes\r\n"
    "\"Unterminated\"=\"abc\r\n"
    "\"BadDword\"=dword:xyz\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\Zaimu\\Sub2]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\Zaimu\\Sub1\\Deep]\r\n"
    "\"X\"=\"1\"\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
    "\"Y\"=\"not local machine\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
    "\"Z\"=\"1\"\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\r\n"
    "\"EnableLUA\"=dword:00000000\r\n"
    "[unterminated key\r\n"
    "\"Lost\"=\"value\"\r\n";

void checkContent(const RegistryFile& r) {
  // Stops here when loading failed, since the value of "Blob" is dereferenced further down.
  ASSERT_TRUE(r.loaded()) << r.error().toStdString();
  // A path without a root name means HKEY_LOCAL_MACHINE. This form, the full root name and HKLM
  // with a trailing backslash all reach the same key, in any ASCII case.
  const QString key = "\\SOFTWARE\\Tolvane\\Zaimu";
  EXPECT_EQ(r.readString(key, "Product"), QStringLiteral("財務会計 Pro"));
  EXPECT_EQ(r.readString("HKEY_LOCAL_MACHINE\\software\\tolvane\\zaimu", "version"), "10.2.1");
  EXPECT_EQ(r.readString("HKLM\\SOFTWARE\\Tolvane\\Zaimu\\", "Path"),
            "C:\\Program Files\\Tolvane\\");
  EXPECT_EQ(r.readString(key, "Quote"), "say \"hi\"");
  // The empty name stands for the key's default value, written as "@" in the file.
  EXPECT_EQ(r.readString(key, ""), "default");
  EXPECT_EQ(r.readDword(key, "Count"), 31u);
  // A number is not turned into text: 0000001f reads as 31 through readDword only.
  EXPECT_EQ(r.readString(key, "Count"), std::nullopt);
  EXPECT_EQ(r.readString(key, "Expand"), "%A%");
  EXPECT_EQ(r.value(key, "Blob")->bytes, QByteArray("\x01\x02\x03"));
  EXPECT_EQ(r.readString(key, "Unterminated"), std::nullopt);
  EXPECT_EQ(r.readDword(key, "BadDword"), std::nullopt);
  // Names keep the order of the file, and entries that could not be parsed are absent.
  EXPECT_EQ(r.valueNames(key),
            (QStringList{"Product", "Version", "Path", "Quote", "", "Count", "Expand", "Blob"}));
  EXPECT_EQ(r.subKeys(key), (QStringList{"Sub2", "Sub1"}));
  // "Gone" was removed by the later header with a minus sign, and "Other" belongs to
  // HKEY_CURRENT_USER.
  EXPECT_EQ(r.subKeys("SOFTWARE"), (QStringList{"Tolvane", "Microsoft"}));
  EXPECT_TRUE(r.keyExists(key + "\\Sub1"));  // implied by its subkey
  EXPECT_FALSE(r.keyExists("SOFTWARE\\Gone"));
  EXPECT_FALSE(r.keyExists("SOFTWARE\\Other"));
  EXPECT_EQ(
      r.readDword("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "EnableLUA"),
      0u);
  // A header without its closing bracket still ends the key before it, so the value below is not
  // credited to that key.
  EXPECT_EQ(r.readString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "Lost"),
            std::nullopt);
}

TEST(RegistryFile, ReadsEveryEncodingAndBothHeaders) {
  const std::string body = kBody;
  const QString text = QString::fromUtf8(body);
  std::string utf16 = "\xFF\xFE";
  // Writes the low byte of each unit first, as the mark FF FE announces: 'W' becomes 57 00.
  for (QChar c : QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + text) {
    utf16 += static_cast<char>(c.unicode() & 0xFF);
    utf16 += static_cast<char>(c.unicode() >> 8);
  }
  const std::vector<std::pair<const char*, std::string>> files = {
      {"utf16", utf16},
      {"utf8 LF", "Windows Registry Editor Version 5.00\n\n" +
                      QString(text).replace("\r\n", "\n").toStdString()},
      {"utf8 bom", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n" + body},
      {"cp932", "REGEDIT4\r\n\r\n" + cp932::encode(text)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    checkContent(RegistryFile::fromBytes(bytes));
  }
}

TEST(RegistryFile, BrokenFilesReadAsEmpty) {
  // The third input ends in the middle of a UTF-16 unit, with one byte after the mark.
  for (const std::string& bytes :
       {std::string(), std::string("no header\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"),
        std::string("\xFF\xFE\x41", 3), std::string("\x95\x80\xff", 3)}) {
    const RegistryFile r = RegistryFile::fromBytes(bytes);
    EXPECT_FALSE(r.loaded());
    EXPECT_FALSE(r.keyExists("A"));
    EXPECT_TRUE(r.subKeys("").isEmpty());
  }
}

TEST(RegistryFile, PathComesFromTheEnvironment) {
  TempDir dir("reg");
  const auto file = dir / "registry.reg";
  std::ofstream(file, std::ios::binary) << "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"B\"=\"c\"\r\n";
  const char* old = std::getenv("KALDEO_REGISTRY_FILE");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  ::setenv("KALDEO_REGISTRY_FILE", file.c_str(), 1);
  EXPECT_EQ(RegistryFile::defaultPath(), file);
  EXPECT_EQ(RegistryFile().readString("\\A", "B"), "c");
  ::unsetenv("KALDEO_REGISTRY_FILE");
  EXPECT_EQ(RegistryFile::defaultPath(), "/etc/kaldeo/registry.reg");
  const RegistryFile missing(dir / "none.reg");
  // A missing file does not throw; the object stays empty and its error names the file.
  EXPECT_FALSE(missing.loaded());
  EXPECT_NE(missing.error().indexOf("none.reg"), -1);
  if (old) ::setenv("KALDEO_REGISTRY_FILE", saved.c_str(), 1);
}

}  // namespace
