// What the two solver classes share: the solver program run as a process.
//
// Trelvox.PipeStress.Core and Trelvox.Aster.Core build on it.
using System;
using System.ComponentModel;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading.Tasks;

namespace Trelvox.Quendra.Core
{
    // A solver program run in the directory of its input file.
    //
    // Run() returns the program's exit code; the program's output is kept
    // in Output. ResultFile names the results a successful run leaves.
    public abstract class SolverProcess : IDisposable
    {
        const int NoSuchFile = 2;  // ENOENT

        readonly string input;

        protected SolverProcess(string solverPath, Model model, string inputFileName, string thfFileName)
        {
            if (solverPath == null)
                throw new ArgumentNullException("solverPath");
            if (model == null)
                throw new ArgumentNullException("model");
            if (inputFileName == null)
                throw new ArgumentNullException("inputFileName");
            SolverPath = solverPath;
            Model = model;
            input = inputFileName;
            ThfFileName = thfFileName ?? "";
            RunDirectory = Path.GetDirectoryName(Path.GetFullPath(inputFileName));
            Output = "";
        }

        public string SolverPath { get; private set; }
        public Model Model { get; private set; }
        public string ThfFileName { get; private set; }
        public string RunDirectory { get; private set; }
        public bool IgnoreWarnings { get; set; }
        public string Output { get; private set; }
        public int? ExitCode { get; private set; }
        public bool IsDisposed { get; private set; }

        protected string InputFileName { get { return input; } }

        public string ResultFile
        {
            get
            {
                string stem = Path.GetFileNameWithoutExtension(input);
                return Path.Combine(RunDirectory, stem + "." + Path.GetFileName(SolverPath) + ".res");
            }
        }

        public abstract int Run();

        protected void CheckAlive()
        {
            if (IsDisposed)
                throw new ObjectDisposedException(GetType().Name);
        }

        // Run the program on `inputFile` and the .thf file and return its
        // exit code; its standard output, then its standard error, go to Output.
        protected int RunProgram(string inputFile)
        {
            CheckAlive();
            // The program runs in the run directory: relative paths would move.
            string thf = ThfFileName.Length > 0 ? Path.GetFullPath(ThfFileName) : "";
            var arguments = new[] { Path.GetFullPath(inputFile), thf }.ToList();
            if (IgnoreWarnings)
                arguments.Add("--ignore-warnings");
            var start = new ProcessStartInfo(SolverPath, string.Join(" ", arguments.Select(Quote))) {
                UseShellExecute = false,
                WorkingDirectory = RunDirectory,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                StandardOutputEncoding = Encoding.UTF8,
                StandardErrorEncoding = Encoding.UTF8,
            };
            Process process;
            try
            {
                process = Process.Start(start);
            }
            catch (Win32Exception e) when (e.NativeErrorCode == NoSuchFile || !File.Exists(SolverPath))
            {
                throw new FileNotFoundException(string.Format("The solver '{0}' was not found.", SolverPath), SolverPath);
            }
            using (process)
            {
                Task<string> errors = process.StandardError.ReadToEndAsync();
                string output = process.StandardOutput.ReadToEnd();
                process.WaitForExit();
                Output = output + errors.Result;
                ExitCode = process.ExitCode;
                return process.ExitCode;
            }
        }

        // One argument for the runtime's command-line splitting, which
        // follows the shell's: inside single quotes nothing is special.
        static string Quote(string argument)
        {
            return "'" + argument.Replace("'", "'\\''") + "'";
        }

        public virtual void Dispose()
        {
            IsDisposed = true;
        }
    }
}
