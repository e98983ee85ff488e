// The Code_Aster solver works from the model and its file:
// BuildAnalysisModel writes the command file STEM.comm beside the model
// file, in the current thread's culture, and Run() runs the solver program
// on it there. The program reads numbers with a decimal point only, so a
// run on a thread whose culture writes a decimal comma fails.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;
using System.Threading;
using Trelvox.Quendra.Core;
using Trelvox.Standin;

namespace Trelvox.Aster.Core
{
    // AsterSolver(solverPath, model, modelFileName, thfFileName or "", verbose).
    public class AsterSolver : SolverProcess
    {
        const double Tolerance = 0.001;

        bool built;

        public AsterSolver(string solverPath, Model model, string modelFileName, string thfFileName, bool verbose)
            : base(solverPath, model, modelFileName, thfFileName)
        {
            Verbose = verbose;
            CommandFile = Path.Combine(RunDirectory, Path.GetFileNameWithoutExtension(modelFileName) + ".comm");
        }

        public bool Verbose { get; private set; }
        public string CommandFile { get; private set; }

        // Write the command file: the number of nodes, or -1 without a model file.
        public int BuildAnalysisModel(bool showProgress)
        {
            CheckAlive();
            if (!File.Exists(InputFileName))
                return -1;
            CultureInfo culture = Thread.CurrentThread.CurrentCulture;
            int[] nodes = Model.Nodes;
            var text = new StringBuilder();
            text.Append("* Code_Aster commands for ").Append(Path.GetFileName(InputFileName)).Append('\n');
            text.Append("CULTURE ").Append(culture.Name).Append('\n');
            text.Append("TOLERANCE ").Append(Tolerance.ToString("R", culture)).Append('\n');
            foreach (int node in nodes)
                text.Append("NODE ").Append(node.ToString(CultureInfo.InvariantCulture)).Append('\n');
            Files.WriteText(CommandFile, text.ToString());
            built = true;
            return nodes.Length;
        }

        public override int Run()
        {
            CheckAlive();
            if (!built)
                throw new InvalidOperationException("The analysis model has not been built.");
            return RunProgram(CommandFile);
        }
    }
}
