"""System.Windows (WPF): brought in by the Quendra project assembly."""

__all__ = ["Point"]


class Point:
    """A mutable 2-D point of doubles, like the WPF struct."""

    __slots__ = ("X", "Y")

    def __init__(self, x=0.0, y=0.0):
        self.X = float(x)
        self.Y = float(y)

    def __eq__(self, other):
        if isinstance(other, Point):
            return self.X == other.X and self.Y == other.Y
        return NotImplemented

    def __hash__(self):
        return hash((self.X, self.Y))

    def __repr__(self):
        return "Point(%r, %r)" % (self.X, self.Y)
