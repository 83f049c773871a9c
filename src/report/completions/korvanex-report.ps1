# PowerShell completion for korvanex-report (Windows PowerShell 5.1 and
# PowerShell 7). Load it in a session or from your profile ($PROFILE):
#   . .\completions\korvanex-report.ps1
# A value that names a file or folder, and a report, complete as paths.

Register-ArgumentCompleter -Native -CommandName 'korvanex-report', 'korvanex-report.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $commands = [ordered]@{
        'parse'   = 'Print reports as JSON, CSV or Prometheus metrics'
        'run'     = 'Run korvanex several times and summarise the figures'
        'compare' = 'Print reports side by side'
        'fleet'   = 'Judge every host of a fleet'
        'explain' = 'What the figures mean on their machine'
    }
    # The options of each command, and of none.
    $options = @{
        ''        = @('-h', '--help', '--version')
        'parse'   = @('--format', '-k', '--keep-going', '-h', '--help')
        'run'     = @('-n', '--runs', '--save', '--korvanex', '-q', '--quiet', '--host', '--export-json', '--export-csv',
                      '--export-markdown', '--export-prometheus', '--duration', '--keep-going', '--timeout', '--kill-after',
                      '--every', '--smbios', '--once', '-h', '--help', '--')
        'compare' = @('--svg', '--baseline', '--max-drop', '--allow-different', '--allow-partial', '--export-json',
                      '--export-markdown', '-h', '--help')
        'fleet'   = @('--max-drop', '--max-age', '--since', '--job-timed-out', '--expect', '--expect-file', '--export-json', '--export-csv',
                      '--export-markdown', '--export-prometheus', '--svg', '-h', '--help')
        'explain' = @('--format', '--smbios', '--measure', '--measure-runs', '--measure-largest', '--korvanex', '-h',
                      '--help')
    }
    $formats = @{
        'parse'   = @('json', 'csv', 'prometheus')
        'explain' = @('text', 'json')
    }
    # The options that take the next word as their value.
    $valued = @('--format', '-n', '--runs', '--save', '--korvanex', '--host', '--export-json', '--export-csv',
                '--export-markdown', '--export-prometheus', '--duration', '--timeout', '--kill-after', '--every', '--smbios',
                '--once', '--svg', '--baseline', '--max-drop', '--max-age', '--since', '--expect', '--expect-file',
                '--measure-runs',
                '--measure-largest')
    # korvanex's own options, after run's --.
    $benchmark = @('--normal', '--percent', '--size-mb')

    # The words before the one under the cursor, as typed.
    $line = $commandAst.Extent.Text
    $length = [Math]::Min($line.Length, $cursorPosition - $commandAst.Extent.StartOffset)
    $words = @($line.Substring(0, $length) -split '\s+' | Where-Object { $_ -ne '' })
    if ($wordToComplete -ne '') {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $previous = $words[$words.Count - 1]
    $command = ''
    $afterDashes = $false
    for ($i = 1; $i -lt $words.Count; $i++) {
        if ($command -eq '') {
            if ($commands.Contains($words[$i])) {
                $command = $words[$i]
            }
        } elseif ($words[$i] -eq '--') {
            $afterDashes = $true
        }
    }

    $kind = 'ParameterName'
    if ($afterDashes) {
        if ($previous -eq '--percent' -or $previous -eq '--size-mb') {
            return
        }
        $candidates = $benchmark
    } elseif ($previous -eq '--format' -and $formats.ContainsKey($command)) {
        $candidates = $formats[$command]
        $kind = 'ParameterValue'
    } elseif ($valued -contains $previous) {
        return
    } elseif ($command -eq '') {
        $candidates = @($commands.Keys) + $options['']
    } elseif ($wordToComplete.StartsWith('-', [System.StringComparison]::Ordinal)) {
        $candidates = $options[$command]
    } else {
        return
    }

    foreach ($candidate in $candidates) {
        if ($candidate.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {
            $tip = $candidate
            if ($command -eq '' -and $commands.Contains($candidate)) {
                $tip = $commands[$candidate]
            }
            [System.Management.Automation.CompletionResult]::new($candidate, $candidate, $kind, $tip)
        }
    }
}
