import QtQuick

// A fill as a stack of bands at most `band` rows high, identical to one rectangle of the same
// colour or gradient: Qt Quick's raster renderer hands any translucent fill of 96 rows or more
// to a pool of worker threads, which for a small fill costs more than the fill itself (and
// starts the pool in the first frame).
Item {
    id: fill
    property Gradient gradient: null
    property color color: "transparent"
    property int band: 64
    Repeater {
        model: Math.ceil(fill.height / fill.band)
        Rectangle {
            required property int index
            y: index * fill.band
            width: fill.width
            height: Math.min(fill.band, fill.height - y)
            gradient: fill.gradient
            color: fill.color
        }
    }
}
