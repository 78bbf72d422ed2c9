import QtQuick
import QtQuick.Templates as T
import Kelvra

// Equal-width segments. The selected one has a cream fill; a press on another gives select
// feedback and calls choose(index); a press on the selected one does nothing.
Rectangle {
    id: segments
    property var labels: []
    property int selected: 0
    property var choose: null

    implicitHeight: 38
    implicitWidth: 300
    color: AppTheme.panel
    border.width: 1
    border.color: AppTheme.line
    Accessible.role: Accessible.PageTabList

    Row {
        anchors.fill: parent
        anchors.margins: 1
        Repeater {
            model: segments.labels
            T.AbstractButton {
                id: seg
                required property int index
                required property string modelData
                readonly property bool current: index === segments.selected
                width: (segments.width - 2) / Math.max(1, segments.labels.length)
                height: parent.height
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                text: modelData
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.checked: current
                onClicked: {
                    if (current)
                        return
                    Ui.select()
                    if (segments.choose)
                        segments.choose(index)
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    color: seg.current ? AppTheme.cream : (seg.hovered ? AppTheme.creamAlpha(0.05) : "transparent")
                    border.width: seg.visualFocus ? 1 : 0
                    border.color: AppTheme.cream
                }
                contentItem: MonoText {
                    text: seg.modelData.toUpperCase()
                    size: 11
                    weight: Font.Bold
                    color: seg.current ? AppTheme.surface : AppTheme.muted
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
