// The solution of a solver run: its results file, kept open until Dispose.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using Trelvox.Standin;

namespace Trelvox.Quendra.Core
{
    // Solution(study, solver): the results that `solver` left in its
    // ResultFile. The solution owns the solver from now on: Dispose() closes
    // the results file and disposes of the solver.
    public class Solution : IDisposable
    {
        FileStream file;
        JsonObject results;

        public Solution(object study, SolverProcess solver)
        {
            if (solver == null)
                throw new ArgumentNullException("solver");
            string path = solver.ResultFile;
            if (!File.Exists(path))
                throw new FileNotFoundException(string.Format("Could not find file '{0}'.", path), path);
            // Held open, as a reader: the solver may run again and the run
            // directory may be deleted meanwhile.
            file = new FileStream(path, FileMode.Open, FileAccess.Read,
                                  FileShare.ReadWrite | FileShare.Delete);
            try
            {
                var bytes = new byte[file.Length];
                int read = 0;
                while (read < bytes.Length)
                {
                    int n = file.Read(bytes, read, bytes.Length - read);
                    if (n == 0) break;
                    read += n;
                }
                results = Json.Parse(Files.StrictUtf8.GetString(bytes, 0, read)) as JsonObject;
                if (results == null)
                    throw new JsonException("not a JSON object");
            }
            catch (Exception e) when (e is JsonException || e is DecoderFallbackException)
            {
                file.Dispose();
                throw new FormatException(string.Format("'{0}' holds no results: {1}", path, e.Message));
            }
            Study = study;
            Solver = solver;
            FileName = path;
        }

        public object Study { get; private set; }
        public SolverProcess Solver { get; private set; }
        public string FileName { get; private set; }
        public bool IsDisposed { get; private set; }

        // A value of the results, such as "nodes" or "warnings".
        public object GetResult(string name)
        {
            CheckAlive();
            return Plain(results.Get(name));
        }

        public string[] ResultNames
        {
            get
            {
                CheckAlive();
                return results.Keys.ToArray();
            }
        }

        public void Dispose()
        {
            if (IsDisposed)
                return;
            IsDisposed = true;
            file.Dispose();
            results = null;
            Solver.Dispose();
        }

        public override string ToString()
        {
            return "<Solution " + (IsDisposed ? "disposed" : FileName) + ">";
        }

        void CheckAlive()
        {
            if (IsDisposed)
                throw new ObjectDisposedException("Solution");
        }

        // JSON values as the bridge hands them on: lists as arrays, small
        // integers as int.
        static object Plain(object value)
        {
            var list = value as List<object>;
            if (list != null)
                return list.Select(Plain).ToArray();
            if (value is long && (long)value >= int.MinValue && (long)value <= int.MaxValue)
                return (int)(long)value;
            return value;
        }
    }
}
