/*
 * Plays a cached movie on a label and watches its first round of frames. The first image is kept
 * and each later one is compared with it. If none differed by the time frame 0 comes back, the
 * movie stops.
 */
#include "shell/animated_picture.h"

#include <QImage>
#include <QLabel>
#include <QMovie>
#include <memory>

namespace talvoro {

QMovie* PlayAnimatedPicture(QLabel* label, const QString& file) {
    auto* movie = new QMovie(file, QByteArray(), label);
    movie->setCacheMode(QMovie::CacheAll);
    struct FirstRound {
        QImage first;
        bool changes = false;
    };
    auto round = std::make_shared<FirstRound>();
    // The state lives in a shared_ptr captured by the lambda, so it lasts as long as the
    // connection; once a frame differs, every later signal returns at once.
    QObject::connect(movie, &QMovie::frameChanged, movie, [movie, round](int frame) {
        if (round->changes) return;
        if (frame == 0 && !round->first.isNull()) return movie->stop();  // back at the start
        const QImage image = movie->currentImage();
        if (round->first.isNull())
            round->first = image;
        else
            round->changes = image != round->first;
    });
    label->setMovie(movie);
    movie->start();
    return movie;
}

}  // namespace talvoro
