// The PIPESTRESS solver: runs the solver program on a ".fre" input file in
// the input file's directory.
using System;
using System.IO;
using System.Text;
using Trelvox.Quendra.Core;
using Trelvox.Standin;

namespace Trelvox.PipeStress.Core
{
    public class AnalysisModel
    {
        internal AnalysisModel(int nodeCount, int recordCount)
        {
            NodeCount = nodeCount;
            RecordCount = recordCount;
        }

        public int NodeCount { get; private set; }
        public int RecordCount { get; private set; }

        public override string ToString() { return string.Format("<AnalysisModel {0} node(s)>", NodeCount); }
    }

    // PipeStressSolver(solverPath, model, freFileName, thfFileName or "").
    public class PipeStressSolver : SolverProcess
    {
        AnalysisModel analysisModel;

        public PipeStressSolver(string solverPath, Model model, string freFileName, string thfFileName)
            : base(solverPath, model, freFileName, thfFileName)
        {
        }

        public override int Run()
        {
            analysisModel = null;
            int code = RunProgram(InputFileName);
            if (code == 0)
            {
                var results = (JsonObject)Json.Parse(Files.ReadText(ResultFile, true));
                // An input without records makes no analysis model.
                int records = Count(results, "records");
                if (records > 0)
                    analysisModel = new AnalysisModel(Count(results, "nodes"), records);
            }
            return code;
        }

        static int Count(JsonObject results, string name)
        {
            return (int)(long)results.Get(name);
        }

        // The analysis model of the last successful Run, or null.
        public AnalysisModel GetAnalysisModel()
        {
            CheckAlive();
            return analysisModel;
        }

        public override void Dispose()
        {
            analysisModel = null;
            base.Dispose();
        }
    }
}
