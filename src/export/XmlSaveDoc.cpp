#include "export/XmlSaveDoc.h"

#include "platform/FileKind.h"
#include "platform/FileUtils.h"
#include "platform/StopSignals.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QFile>
#include <cstring>
#include <mutex>
#include <system_error>

#include "export/ExportError.h"
#include "export/ReadBack.h"
#include "platform/Cp932.h"

namespace {

void registerCp932Alias() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // libxml2 would hand "Shift_JIS" to iconv's SHIFT_JIS table, which maps 0x5C to the yen
  // sign and cannot write ～, ① or the IBM extensions. The family's files are code page 932:
  // with this alias the CP932 table does the conversion while the declaration still says
  // encoding="Shift_JIS". Checked for every document, because xmlCleanupParser anywhere in
  // the process drops the alias and the files would then silently change their bytes.
  const char* alias = xmlGetEncodingAlias("Shift_JIS");
  if (alias == nullptr || std::strcmp(alias, "CP932") != 0)
    xmlAddEncodingAlias("CP932", "Shift_JIS");
}

const xmlChar* x(const QByteArray& utf8) {
  return reinterpret_cast<const xmlChar*>(utf8.constData());
}

QString pathText(const std::filesystem::path& p) {
  return QFile::decodeName(QByteArray(p.c_str()));
}

bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString codePointText(char32_t c) {
  return QStringLiteral("U+") +
         QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TXmlSaveDoc::TXmlSaveDoc(const QString& version, const QString& standalone,
                         const QString& encoding) {
  registerCp932Alias();
  const QString enc = encoding.trimmed();
  if (enc.compare(QLatin1String("Shift_JIS"), Qt::CaseInsensitive) == 0 ||
      enc.compare(QLatin1String("CP932"), Qt::CaseInsensitive) == 0) {
    cp932_ = true;
  } else if (enc.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
    cp932_ = false;
  } else {
    throw EXmlSaveError(
        QStringLiteral("XML文書の文字コード「%1」には対応していません。").arg(encoding));
  }
  encoding_ = enc.toUtf8();
  doc_ = xmlNewDoc(x(version.toUtf8()));
  if (doc_ == nullptr) throw EXmlSaveError(QStringLiteral("XML文書を作成できませんでした。"));
  // The document's own encoding also keeps the serialiser from writing non-ASCII attribute
  // text as character references.
  doc_->encoding = xmlStrdup(x(encoding_));
  if (standalone.isEmpty()) {
    doc_->standalone = -1;
  } else {
    doc_->standalone =
        standalone.trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? 1 : 0;
  }
}

TXmlSaveDoc::~TXmlSaveDoc() { xmlFreeDoc(doc_); }

QString TXmlSaveDoc::Escape(const QString& text) {
  QString s = text;
  // "&" first, so that the ampersands of the entities made below stay as they are.
  s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
  return s;
}

void TXmlSaveDoc::checkText(const QString& text) const {
  // toUcs4 turns a lone surrogate into U+FFFD, a valid character that the UTF-8 file would
  // then carry in its place: the text would change without a word.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool paired = c.isHighSurrogate()
                            ? i + 1 < text.size() && text[i + 1].isLowSurrogate()
                            : !c.isLowSurrogate() || (i > 0 && text[i - 1].isHighSurrogate());
    if (!paired) {
      throw EXmlSaveError(
          QStringLiteral("「%1」には中間ファイルに書き込めない文字(%2)が含まれています。")
              .arg(text, codePointText(c.unicode())));
    }
  }
  for (const char32_t c : text.toUcs4()) {
    if (!isXmlChar(c)) {
      throw EXmlSaveError(
          QStringLiteral("「%1」には中間ファイルに書き込めない文字(%2)が含まれています。")
              .arg(text, codePointText(c)));
    }
  }
  if (!cp932_ || cp932::canEncode(text)) return;
  for (const char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (!cp932::canEncode(one)) {
      throw EXmlSaveError(
          QStringLiteral("「%1」にはShift_JISで保存できない文字「%2」(%3)が含まれています。")
              .arg(text, one, codePointText(c)));
    }
  }
  // Every character alone is encodable but the whole is not: report the text itself.
  throw EXmlSaveError(QStringLiteral("「%1」はShift_JISで保存できません。").arg(text));
}

namespace {

QByteArray checkedName(const QString& name) {
  // Names pass through the same escaping as values; a name that is not an XML name after
  // it (one with & or < in it, or an empty one) is refused here rather than written.
  const QByteArray n = TXmlSaveDoc::Escape(name).toUtf8();
  if (n.isEmpty() || xmlValidateName(x(n), 0) != 0)
    throw EXmlSaveError(QStringLiteral("「%1」はXMLの要素名・属性名として使えません。").arg(name));
  return n;
}

}  // namespace

TXmlSaveDoc::Node TXmlSaveDoc::CreateRoot(const QString& name, const QString& namespaceUri) {
  checkText(name);
  checkText(namespaceUri);
  if (xmlDocGetRootElement(doc_) != nullptr)
    throw EXmlSaveError(QStringLiteral("XML文書の要素は既に作成されています。"));
  const QByteArray n = checkedName(name);
  Node root = xmlNewDocNode(doc_, nullptr, x(n), nullptr);
  if (root == nullptr) throw EXmlSaveError(QStringLiteral("XML文書の要素を作成できませんでした。"));
  xmlDocSetRootElement(doc_, root);
  if (!namespaceUri.isEmpty()) {
    xmlNsPtr ns = xmlNewNs(root, x(Escape(namespaceUri).toUtf8()), nullptr);
    if (ns == nullptr)
      throw EXmlSaveError(QStringLiteral("XML文書の名前空間を設定できませんでした。"));
    xmlSetNs(root, ns);
  }
  return root;
}

TXmlSaveDoc::Node TXmlSaveDoc::root() const { return xmlDocGetRootElement(doc_); }

namespace {

void setAttribute(TXmlSaveDoc::Node node, const QString& attrName, const QString& attrValue) {
  // xmlSetProp stores the value as it is, so the serialiser escapes the builder's escaping
  // once more (see AddTextElement).
  if (xmlSetProp(node, x(checkedName(attrName)), x(TXmlSaveDoc::Escape(attrValue).toUtf8())) ==
      nullptr)
    throw EXmlSaveError(
        QStringLiteral("XML文書の属性「%1」を設定できませんでした。").arg(attrName));
}

}  // namespace

TXmlSaveDoc::Node TXmlSaveDoc::AddElement(Node parent, const QString& name,
                                          const QString& attrValue, const QString& attrName) {
  checkText(name);
  checkText(attrValue);
  checkText(attrName);
  if (parent == nullptr) parent = root();
  if (parent == nullptr) throw EXmlSaveError(QStringLiteral("XML文書の最上位の要素がありません。"));
  Node node = xmlNewTextChild(parent, nullptr, x(checkedName(name)), nullptr);
  if (node == nullptr)
    throw EXmlSaveError(QStringLiteral("XML文書の要素「%1」を作成できませんでした。").arg(name));
  if (!attrName.isEmpty()) setAttribute(node, attrName, attrValue);
  return node;
}

void TXmlSaveDoc::AddTextElement(Node parent, const QString& name, const QString& attrValue,
                                 const QString& attrName, const QString& text) {
  checkText(name);
  checkText(text);
  checkText(attrValue);
  checkText(attrName);
  if (parent == nullptr)
    throw EXmlSaveError(QStringLiteral("XML文書の要素「%1」の親要素がありません。").arg(name));
  // Double escaping, kept on purpose: the builder escapes the text here and xmlNewTextChild
  // stores it raw, so the serialiser escapes it again and A&B is written as A&amp;amp;B.
  // The tax-form program that imports these files decodes them with that in mind; writing
  // A&amp;B instead would change the names it shows. (xmlNewChild/xmlNodeSetContent would
  // interpret the entities instead and silently drop text with a bare "&".)
  const QByteArray content = Escape(text).toUtf8();
  Node node = xmlNewTextChild(parent, nullptr, x(checkedName(name)),
                              content.isEmpty() ? nullptr : x(content));
  if (node == nullptr)
    throw EXmlSaveError(QStringLiteral("XML文書の要素「%1」を作成できませんでした。").arg(name));
  if (!attrName.isEmpty()) setAttribute(node, attrName, attrValue);
}

QByteArray TXmlSaveDoc::toBytes() const {
  xmlBufferPtr buf = xmlBufferCreate();
  if (buf == nullptr) throw EXmlSaveError(QStringLiteral("XML文書を出力できませんでした。"));
  // No XML_SAVE_FORMAT: nothing is inserted between elements.
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, encoding_.constData(), 0);
  if (ctxt == nullptr) {
    xmlBufferFree(buf);
    throw EXmlSaveError(QStringLiteral("XML文書を文字コード「%1」で出力できません。")
                            .arg(QString::fromUtf8(encoding_)));
  }
  const long rc = xmlSaveDoc(ctxt, doc_);
  const int closeRc = xmlSaveClose(ctxt);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0 || closeRc < 0) throw EXmlSaveError(QStringLiteral("XML文書を出力できませんでした。"));
  return out;
}

void TXmlSaveDoc::Save(const std::filesystem::path& fileName,
                       const std::function<QString(const QByteArray&)>& verify) const {
  SaveFileAtomically(fileName, toBytes(), verify);
}

void SaveFileAtomically(const std::filesystem::path& fileName, const QByteArray& bytes,
                        const std::function<QString(const QByteArray&)>& verify) {
  const QString name = pathText(fileName);
  if (fileName.empty())
    throw EXmlSaveError(QStringLiteral("中間ファイルの名前が指定されていません。"));
  // A link is saved through: the folder that must exist is the one the link ends in.
  const fileutil::ResolvedPath resolved = fileutil::resolveLinks(fileName);
  const std::filesystem::path real = resolved.ok() ? resolved.path : fileName;
  const std::filesystem::path folder =
      real.has_parent_path() ? real.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!resolved.loop && !std::filesystem::is_directory(folder, ec)) {
    throw EXmlSaveError(
        QStringLiteral("中間ファイルの保存先フォルダが見つかりません。\r%1").arg(pathText(folder)));
  }
  if (std::filesystem::is_directory(real, ec)) {
    throw EXmlSaveError(
        QStringLiteral("中間ファイルと同じ名前のフォルダがあります。\r%1").arg(name));
  }
  using Stage = fileutil::AtomicWriteResult::Stage;
  // Runs between the writing of the new bytes under their temporary name and their taking the
  // target's place.
  const auto readBack = [&verify](const std::filesystem::path& written) -> QString {
    platform::pauseForTestAt("intermediate-file");
    if (!verify) return {};
    // The bytes on disk, not the buffer they came from: what the tax-form program will read.
    if (const auto& tamper = ReadBackTamperHook()) tamper(written);
    QFile f(pathText(written));
    if (!f.open(QIODevice::ReadOnly))
      return QStringLiteral("書き込んだファイルを読み戻せません（%1）。").arg(f.errorString());
    const QByteArray back = f.readAll();
    if (f.error() != QFileDevice::NoError)
      return QStringLiteral("書き込んだファイルを読み戻せません（%1）。").arg(f.errorString());
    return verify(back);
  };
  const auto written = fileutil::writeFileAtomically(
      fileName, std::string_view(bytes.constData(), bytes.size()), readBack);
  switch (written.stage) {
    case Stage::Done:
      return;
    case Stage::NotAFile:
      throw EXmlSaveError(
          QStringLiteral(
              "中間ファイルの保存先が通常のファイルではないため、保存できません。\r%1\r(%2)")
              .arg(name, written.reason));
    case Stage::Create:
      throw EXmlSaveError(
          QStringLiteral("中間ファイルを作成できません。保存先フォルダへの書き込みが"
                         "許可されているか確認してください。\r%1\r(%2)")
              .arg(name, written.reason));
    case Stage::Write:
      throw EXmlSaveError(
          QStringLiteral("中間ファイルの書き込みに失敗しました。ディスクの空き容量が"
                         "不足していないか確認してください。\r%1\r(%2)")
              .arg(name, written.reason));
    case Stage::Verify:
      throw EXmlSaveError(
          QStringLiteral("保存した中間ファイルを読み戻したところ、内容が作成した内容と一致しません"
                         "でした。ファイルは保存されていません。\r%1\r%2")
              .arg(name, written.reason));
    case Stage::Replace:
      break;
  }
  throw EXmlSaveError(
      QStringLiteral("中間ファイルの保存に失敗しました。\r%1\r(%2)").arg(name, written.reason));
}
