// Trelvox.Helper is only loaded: it declares no public type.
namespace Trelvox.Helper
{
    internal static class Marker
    {
    }
}
