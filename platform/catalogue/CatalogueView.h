// The installed-applications list view: one icon item per application, with catalogueKeys kept in
// step so that an activated row turns into its application key.
#pragma once

#include "common/text/TextOps.h"

#include <QImage>
#include <QRgb>
#include <QSize>

#include <string_view>

class QListWidget;

namespace qiwu::platform {

// The cell every icon is fitted into.
inline constexpr QSize catalogueIconSize{155, 140};
// Pixels of exactly this colour are see-through in an application's icon.
inline constexpr QRgb catalogueTransparentColour = qRgb(128, 128, 128);
// Item data role holding the item's index in the fill's image list; -1 when its bytes made no picture.
inline constexpr int catalogueImageIndexRole = Qt::UserRole + 1;

// Sets up the view the shell created for the catalogue: large icons in rows that wrap, titles under
// them, nothing editable or movable.
void configureCatalogueList(QListWidget& list);

// The icon for an application's picture bytes (GIF, or any other format Qt reads): grey made
// transparent, shrunk to fit the cell when larger and centred in it. A null image when the bytes make
// no picture.
QImage catalogueIcon(std::string_view bytes);

// What an application without a picture shows: a plain, neutral card of the cell's size.
QImage cataloguePlaceholder();

// Rebuilds the list and catalogueKeys from the applications under the current folder's "\app":
// afterwards row i shows the title of the application whose key is catalogueKeys[i], and both hold
// exactly one entry per program file found.
void fillCatalogue(QListWidget& list, text::TextList& catalogueKeys);

} // namespace qiwu::platform
