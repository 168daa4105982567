#pragma once
// Firebird 3 knows only positional "?" markers outside procedure bodies; the product's SQL
// texts use ":NAME". The translation replaces ":" followed by a letter or "_" (and the name)
// by "?", and leaves alone string literals, quoted identifiers, comments, and the bodies of
// EXECUTE BLOCK and of procedure, trigger, function and package definitions, where ":name"
// is the server's own variable syntax.
#include <string>
#include <string_view>
#include <vector>

namespace fb {

struct TranslatedSql {
  std::string sql;
  // One entry per "?" of sql, in order: the upper-cased name, or "" for a "?" that was
  // already positional in the original text.
  std::vector<std::string> markers;
};

TranslatedSql translateNamedParams(std::string_view sql);

}  // namespace fb
