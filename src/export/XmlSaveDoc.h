#pragma once
// TXmlSaveDoc: the builder every intermediate file is made with, over a libxml2 document.
//
// - The declaration carries the version and encoding given at creation and a standalone
//   attribute only when a standalone text is given; no whitespace is put between elements.
// - "Shift_JIS" means code page 932: the file is written with iconv's CP932 table, so that a
//   database text keeps its bytes (characters CP932 codes twice come out in the form Windows
//   writes). Every name, value and text is checked against CP932 before it enters the
//   document; a character the code page cannot hold fails with EXmlSaveError naming the
//   text, instead of the silent character reference libxml2 would write.
// - Names and values are escaped by the builder (Escape) and the serialiser escapes them
//   once more: see Escape.
// - Save writes the whole file to a temporary file beside the target and renames it over
//   the target only when complete; a failure leaves no file and an older file untouched.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>

struct _xmlDoc;
struct _xmlNode;

class TXmlSaveDoc {
 public:
  // An element of the document, owned by the document.
  using Node = _xmlNode*;

  // The program passes "1.0", an empty standalone text and "Shift_JIS". Encodings other
  // than "Shift_JIS" (CP932) and "UTF-8" are refused with EXmlSaveError.
  explicit TXmlSaveDoc(const QString& version = QStringLiteral("1.0"),
                       const QString& standalone = {},
                       const QString& encoding = QStringLiteral("Shift_JIS"));
  ~TXmlSaveDoc();
  TXmlSaveDoc(const TXmlSaveDoc&) = delete;
  TXmlSaveDoc& operator=(const TXmlSaveDoc&) = delete;

  // Replaces & < > " ' by their five entities, "&" first.
  static QString Escape(const QString& text);

  // Creates the document element (once).
  Node CreateRoot(const QString& name, const QString& namespaceUri = {});
  // Appends an element to parent (the document element when parent is null), with the
  // attribute attrName=attrValue when attrName is not empty.
  Node AddElement(Node parent, const QString& name, const QString& attrValue = {},
                  const QString& attrName = {});
  // Appends a text element to parent (required); an empty text gives an empty element.
  void AddTextElement(Node parent, const QString& name, const QString& attrValue,
                      const QString& attrName, const QString& text);
  // Short form without attribute.
  void AddTextElement(Node parent, const QString& name, const QString& text) {
    AddTextElement(parent, name, QString(), QString(), text);
  }

  Node root() const;

  // The serialised file content in the document's encoding.
  QByteArray toBytes() const;
  // Writes the file atomically (see above). Throws EXmlSaveError. verify, when given, gets
  // the bytes read back from the complete temporary file; a non-empty answer (what differs)
  // cancels the save: the temporary file is removed and an older file stays.
  void Save(const std::filesystem::path& fileName,
            const std::function<QString(const QByteArray& readBack)>& verify = {}) const;

 private:
  void checkText(const QString& text) const;
  _xmlDoc* doc_ = nullptr;
  QByteArray encoding_;
  bool cp932_ = true;
};

// Writes bytes to fileName through a temporary file in the same folder that is renamed over
// the target only when everything was written and flushed. Throws EXmlSaveError with a
// Japanese message naming the file. Used for the intermediate file.
void SaveFileAtomically(const std::filesystem::path& fileName, const QByteArray& bytes,
                        const std::function<QString(const QByteArray& readBack)>& verify = {});
