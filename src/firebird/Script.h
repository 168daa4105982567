#pragma once
// Runs SQL scripts of the kind isql reads: statements end with the terminator (";" unless
// "SET TERM" changes it), literals and comments may contain the terminator, "COMMIT" and
// "COMMIT WORK" are honoured. Used to build databases from schema files.
#include <string>
#include <string_view>
#include <vector>

namespace fb {

class Database;

// The statements of a script without their terminators; SET TERM lines and empty
// statements are dropped.
std::vector<std::string> splitScript(std::string_view script);

// Executes each statement of the script in its own transaction of db (committed after each,
// so later statements see the objects made by earlier ones). Throws FbError naming nothing
// but the server's message; the failed statement's text is added to the message.
void executeScript(Database& db, std::string_view script);

}  // namespace fb
