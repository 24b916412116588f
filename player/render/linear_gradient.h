// The colours of a linear gradient brush worked out here, pixel by pixel, where Qt would need a
// fill of its own (with its setup) to give them: Qt's colour table for the gradient, taken once
// from a strip Qt draws, looked up along each row as Qt's raster engine does.
#pragma once

#include <QBrush>
#include <QGradient>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace kelpo::player::render {

class LinearGradientColours {
  public:
    // False when the brush is not a linear gradient or its mapping cannot be inverted.
    // `to_area` maps the painter's coordinates to the pixels the colours are wanted for.
    bool prepare(const QBrush& brush, const QTransform& to_area);
    // The premultiplied colours of pixels begin to end (exclusive) of row y, into out[begin...].
    void row(int y, int begin, int end, uint32_t* out) const;

  private:
    static constexpr int table_size = 1024;
    struct Table {
        QGradientStops stops;
        QGradient::InterpolationMode mode;
        std::vector<uint32_t> colours;
    };
    const Table& table_for(const QGradient& gradient);

    std::vector<Table> tables_; // the most recent gradients
    size_t next_table_ = 0;
    const Table* table_ = nullptr;
    QGradient::Spread spread_ = QGradient::PadSpread;
    double at_origin_ = 0, per_x_ = 0, per_y_ = 0; // position in table steps: pixel (0, 0), steps
};

} // namespace kelpo::player::render
