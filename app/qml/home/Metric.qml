import QtQuick
import Kelvra
import "../kit"

// One number of the connection: caption over value.
GlassPanel {
    id: metric
    implicitWidth: 170
    implicitHeight: 74
    text: Home.metricCaption + " " + Home.metricValue
    Column {
        width: metric.width - 2 * metric.pad
        spacing: 4
        MonoText { width: parent.width; text: Home.metricCaption.toUpperCase(); size: 9; color: AppTheme.creamAlpha(0.6) }
        HeadText {
            width: parent.width
            height: 28
            text: Home.metricValue
            size: 24
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
        }
    }
}
