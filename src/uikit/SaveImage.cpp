/*
 * Encodes an image into a QSaveFile, which replaces the target only on commit, and reports any
 * failure with the file name and a reason.
 */
#include "SaveImage.h"

#include <QImage>
#include <QSaveFile>

bool SaveImageAtomically(const QImage &image, const QString &fileName, const char *format, int quality, QString *error)
{
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, format, quality) && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(fileName, file.error() == QFileDevice::NoError
                                                            ? QStringLiteral("the picture could not be encoded")
                                                            : file.errorString());
    return false;
}
