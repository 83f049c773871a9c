# PowerShell completion for korvanex (Windows PowerShell 5.1 and PowerShell 7).
# Load it in a session or from your profile ($PROFILE):
#   . .\completions\korvanex.ps1

Register-ArgumentCompleter -Native -CommandName 'korvanex', 'korvanex.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $options = [ordered]@{
        '--normal'  = 'Normal priority, a fixed buffer'
        '--percent' = 'Buffer as a share of total RAM, 0.01 to 25'
        '--size-mb' = 'Buffer of this many MiB'
    }

    # The words before the one under the cursor, as typed.
    $line = $commandAst.Extent.Text
    $length = [Math]::Min($line.Length, $cursorPosition - $commandAst.Extent.StartOffset)
    $words = @($line.Substring(0, $length) -split '\s+' | Where-Object { $_ -ne '' })
    if ($wordToComplete -ne '') {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $previous = $words[$words.Count - 1]

    # --percent and --size-mb take the next word as their number, whatever it is.
    if ($previous -eq '--percent' -or $previous -eq '--size-mb') {
        return
    }
    foreach ($option in $options.Keys) {
        if ($option.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {
            [System.Management.Automation.CompletionResult]::new($option, $option, 'ParameterName', $options[$option])
        }
    }
}
