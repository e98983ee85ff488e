// File operations the assemblies share: UTF-8 text without a byte order
// mark, a replacement that readers see whole or not at all, and the I/O
// exceptions the suite raises.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Trelvox.Standin
{
    internal static class Files
    {
        public static readonly Encoding Utf8 = new UTF8Encoding(false);
        // Refuses bytes that are not UTF-8 instead of replacing them.
        public static readonly Encoding StrictUtf8 = new UTF8Encoding(false, true);

        [DllImport("libc", SetLastError = true)]
        static extern int rename(string from, string to);

        // Access refused is an IOException here, as for every other failure
        // to read or write a file.
        public static Exception IOError(string path, Exception error)
        {
            if (error is UnauthorizedAccessException)
                return new IOException(path + ": " + error.Message, error);
            return error;
        }

        // The text of a UTF-8 file; a byte order mark is skipped when
        // `skipMark` says so, and kept (as U+FEFF) otherwise.
        public static string ReadText(string path, bool skipMark)
        {
            byte[] bytes;
            try
            {
                bytes = File.ReadAllBytes(path);
            }
            catch (UnauthorizedAccessException e)
            {
                throw IOError(path, e);
            }
            int start = skipMark && bytes.Length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
            return StrictUtf8.GetString(bytes, start, bytes.Length - start);
        }

        public static void WriteText(string path, string text)
        {
            try
            {
                File.WriteAllText(path, text, Utf8);
            }
            catch (UnauthorizedAccessException e)
            {
                throw IOError(path, e);
            }
        }

        // Write `text` beside `path` and rename it into place, so that a
        // failed write never leaves a half-written file in place of the old one.
        public static void ReplaceText(string path, string text, string temporarySuffix)
        {
            string temporary = path + temporarySuffix;
            try
            {
                File.WriteAllText(temporary, text, Utf8);
                if (rename(temporary, path) != 0)
                    throw new IOException(string.Format("Cannot replace '{0}' (error {1}).", path,
                                                        Marshal.GetLastWin32Error()));
            }
            catch (Exception e)
            {
                try { File.Delete(temporary); } catch (Exception) { }
                if (e is UnauthorizedAccessException)
                    throw IOError(path, e);
                // The caller asked for `path`: name it, not the temporary file.
                if (e is DirectoryNotFoundException)
                    throw new DirectoryNotFoundException(
                        string.Format("Could not find a part of the path \"{0}\".", path));
                throw;
            }
        }
    }
}
