#pragma once
// Pictures written through a temporary file and a rename (QSaveFile): the file is the old
// one or the whole new one, never half a picture.
#include <QString>

class QImage;

// False with the reason in error when the picture could not be written.
bool SaveImageAtomically(const QImage &image, const QString &fileName, const char *format, int quality = -1,
                         QString *error = nullptr);
