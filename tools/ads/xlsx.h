// The export as an xlsx workbook, for people: every field a text cell, so that a spreadsheet keeps each
// ad exactly as it was typed (no numbers, dates or formulas made of it). Written with libxlsxwriter in its
// constant-memory mode, with ZIP64, into a file of its own library (sulvara_adsxlsx), so that only the
// command line and the tests link it.
#pragma once

#include <span>
#include <string>

#include "ads/ads.h"

namespace ads {

// The ads of `options` as one sheet: a bold, frozen header row with the CSV's columns, a row per ad, every
// field a text cell (a joined column's lines wrapped in the cell), the columns as wide as their texts.
// `path` must name a regular file or nothing yet (a link to one is followed); the workbook is written as an
// unnamed file in its folder, the library's own temporary files there too, and named over it when complete
// and synced: a failure, an interrupt or a crash leaves nothing behind and the old file as it was. More ads
// than a sheet takes are refused before anything is written.
Failure ExportXlsx(std::span<Place> places, const ExportOptions& options, const std::string& path,
                   const Progress& progress = {});

}  // namespace ads
