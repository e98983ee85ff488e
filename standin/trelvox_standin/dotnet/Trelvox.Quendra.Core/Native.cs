// PSLibrary: the bridge to the native PIPESTRESS library.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Trelvox.Quendra.Core
{
    public static class PSLibrary
    {
        // Every build of the library exports this; it tells it from any other one.
        const string VersionEntry = "TrelvoxPipeStressVersion";
        const int RTLD_NOW = 2;

        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string file, int mode);

        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr handle, string name);

        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int VersionFunction();

        static readonly object Gate = new object();

        // The file of the last successful Initialize, or null.
        public static string LibraryPath { get; private set; }

        // Load the native library at `path` (again, if already loaded) and
        // return its version.
        public static int Initialize(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            if (!File.Exists(path))
                throw new FileNotFoundException(string.Format("Could not find file '{0}'.", path), path);
            lock (Gate)
            {
                dlerror();
                IntPtr library = dlopen(Path.GetFullPath(path), RTLD_NOW);
                if (library == IntPtr.Zero)
                    throw NotTheLibrary(path, LastError());
                IntPtr entry = dlsym(library, VersionEntry);
                if (entry == IntPtr.Zero)
                    throw NotTheLibrary(path, LastError());
                var version = (VersionFunction)Marshal.GetDelegateForFunctionPointer(entry, typeof(VersionFunction));
                LibraryPath = path;
                return version();
            }
        }

        static string LastError()
        {
            IntPtr text = dlerror();
            return text == IntPtr.Zero ? "unknown error" : Marshal.PtrToStringAnsi(text);
        }

        static BadImageFormatException NotTheLibrary(string path, string why)
        {
            return new BadImageFormatException(
                string.Format("'{0}' is not the PIPESTRESS native library: {1}", path, why), path);
        }
    }
}
