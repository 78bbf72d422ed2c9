import QtQuick

// A small spinning arc (busy buttons).
Item {
    id: ring
    property color color: "white"
    property real size: 16
    width: size
    height: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "busy"

    Canvas {
        id: canvas
        anchors.fill: parent
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = ring.color
            ctx.lineWidth = Math.max(1.5, ring.size / 9)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - ctx.lineWidth, 0, Math.PI * 1.5)
            ctx.stroke()
        }
    }
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: ring.visible
    }
}
