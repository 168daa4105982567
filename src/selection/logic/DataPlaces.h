#pragma once
// The data places of a data server (DATAPLACEMAN): row 0 is the standard place, rows 1..99
// are named by the user when they are put to use, each with its own data list in
// DATALIST_EX.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <vector>

struct TDataPlaceRec {
  std::int32_t REC = 0;
  std::int32_t ORDERKBN = 0;
  QString NAME;
  QString PATH;  // as stored (the server's folder)
};

// The standard place's name when the system folder does not fit the NAME column.
QString StandardPlaceName();

// Loads the places in display order (only the named ones with inUseOnly), first creating
// the 100 rows when the table is empty. Failures are reported and give false.
bool LoadDataPlaces(std::vector<TDataPlaceRec>& places, bool inUseOnly);
// Stores ORDERKBN and NAME of every place.
bool SaveDataPlaces(const std::vector<TDataPlaceRec>& places);
// Creates the data list rows of a new place (folders path/0001 ...) up to maxCount rows.
bool CreatePlaceDataList(std::int32_t place, const QString& path, std::int32_t maxCount);
// True when any data list row of the place holds data.
bool PlaceHoldsData(std::int32_t place, bool& holds);
// Clears the place's name and deletes its data list rows.
bool DeleteDataPlace(std::int32_t place);
