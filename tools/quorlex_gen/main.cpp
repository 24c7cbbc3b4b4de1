// Test-signal generator; filled in with the WAV writer.
int main() {
    return 0;
}
