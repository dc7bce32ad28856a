; SERIAL.KMD - the serial ports the BIOS found (0040:0000-0006), each an 8250/16450. Its
; scratch and line control registers and divisor latch keep what is written and its interrupt
; enable register its four bits; in the internal loopback (modem control bit 4) each modem
; control output comes back as its status line with the change bits, characters come back whole
; at 115200, 9600 and 1200 baud in 8, 7 and 5 bits, a character takes its frame's time, and the
; interrupt identification follows its priorities; out of loopback the transmitter's interrupt
; reaches its IRQ (4 at 3F8h, 3 at 2F8h). Nothing is sent out to a device, and the port's
; registers are put back.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 12
BDA_COMS        equ 00h                 ; 0040:0000: four words, the ports the BIOS found
MAX_PORTS       equ 4
WAIT_TICKS      equ 3                   ; a character may take this long: 110 ms at least
; the UART's registers, by offset from its base
R_DATA          equ 0
R_IER           equ 1
R_IIR           equ 2
R_LCR           equ 3
R_MCR           equ 4
R_LSR           equ 5
R_MSR           equ 6
R_SCRATCH       equ 7
DLAB            equ 80h
MCR_LOOP        equ 10h
MCR_OUT2        equ 08h
LSR_DR          equ 01h
LSR_ERRORS      equ 1Eh                 ; overrun, parity, framing, break
LSR_THRE        equ 20h
LSR_TEMT        equ 40h
; 1200 baud, 8 data bits, no parity, 1 stop bit: 10 bits of 838.9 us, 9943 input clocks of
; the 8254; the frame's measured time must be within these.
FRAME_LOW       equ 8900
FRAME_HIGH      equ 11500

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        xor bx, bx
.each:  mov [number], bx
        push ds
        push word BDA_SEG
        pop ds
        shl bx, 1
        mov ax, [BDA_COMS + bx]
        pop ds
        test ax, ax
        jz .done                        ; the list ends at the first empty entry
        mov [base], ax
        call test_port
        mov bx, [number]
        inc bx
        cmp bx, MAX_PORTS
        jb .each
.done:  kmd_finish desc

; reg N: DX = the port of register N of the port under test.
%macro reg 1
        mov dx, [base]
        add dx, %1
%endmacro

; test_port: every check of the port at [base]; a check that finds the port not looping data
; back skips those that need it.
test_port:
        call save_port
        reg R_IER
        xor al, al
        out dx, al
        reg R_MCR
        mov al, MCR_LOOP                ; from here on nothing reaches the device or the IRQ
        out dx, al
        call check_scratch
        call check_lcr
        call check_divisor
        call check_ier
        call check_modem_loop
        call check_data
        jc .intr
        call check_priorities
.intr:  call check_interrupt
        call restore_port
        ret

; save_port / restore_port: the registers as the port had them.
save_port:
        reg R_LCR
        in al, dx
        mov [old_lcr], al
        or al, DLAB
        out dx, al
        reg R_DATA
        in al, dx
        mov [old_divisor], al
        inc dx
        in al, dx
        mov [old_divisor + 1], al
        reg R_LCR
        mov al, [old_lcr]
        out dx, al
        reg R_IER
        in al, dx
        mov [old_ier], al
        reg R_MCR
        in al, dx
        mov [old_mcr], al
        reg R_SCRATCH
        in al, dx
        mov [old_scratch], al
        ret

restore_port:
        call wait_sent
        reg R_IER
        xor al, al
        out dx, al
        reg R_LCR
        mov al, DLAB
        out dx, al
        reg R_DATA
        mov al, [old_divisor]
        out dx, al
        inc dx
        mov al, [old_divisor + 1]
        out dx, al
        reg R_LCR
        mov al, [old_lcr]
        out dx, al
        reg R_SCRATCH
        mov al, [old_scratch]
        out dx, al
        call drain
        reg R_MCR
        mov al, [old_mcr]
        out dx, al
        reg R_IER
        mov al, [old_ier]
        out dx, al
        ret

; drain: reads away a received character and the status and identification it left.
drain:  reg R_LSR
        in al, dx
        reg R_DATA
        in al, dx
        reg R_MSR
        in al, dx
        reg R_IIR
        in al, dx
        ret

; wait_sent: until the transmitter is empty (or the time-out), so that nothing the test wrote
; is still on its way when the loopback ends.
wait_sent:
        call kmd_wait_begin
.poll:  reg R_LSR
        in al, dx
        test al, LSR_TEMT
        jnz .ret
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .poll
.ret:   ret

; --- registers -----------------------------------------------------------------------------

; check_scratch: 55h, AAh, 00h, FFh read back from the scratch register.
check_scratch:
        mov si, patterns
        mov cx, 4
.one:   lodsb
        mov ah, al
        reg R_SCRATCH
        out dx, al
        jmp short $+2
        in al, dx
        cmp al, ah
        jne .bad
        loop .one
        ret
.bad:   mov di, t_scratch
        jmp wrote_read

; check_lcr: the line control register reads back what is written (the divisor latch bit
; and the break left alone).
check_lcr:
        mov si, lcr_patterns
        mov cx, 4
.one:   lodsb
        mov ah, al
        reg R_LCR
        out dx, al
        jmp short $+2
        in al, dx
        cmp al, ah
        jne .bad
        loop .one
        ret
.bad:   mov di, t_lcr
        jmp wrote_read

; check_divisor: 1234h and its inverse through the divisor latch; with the latch bit off the
; same ports are the data and interrupt enable registers again.
check_divisor:
        mov bx, 1234h
        call divisor_once
        jc .ret
        mov bx, 0EDCBh
        call divisor_once
        jc .ret
        reg R_LCR
        mov al, 03h
        out dx, al
        reg R_IER
        xor al, al
        out dx, al
        jmp short $+2
        in al, dx
        test al, al
        jz .ret
        mov ah, 0
        mov di, t_latch_off
        jmp wrote_read
.ret:   ret

divisor_once:
        reg R_LCR
        mov al, DLAB | 03h
        out dx, al
        reg R_DATA
        mov al, bl
        out dx, al
        inc dx
        mov al, bh
        out dx, al
        reg R_DATA
        in al, dx
        mov cl, al
        inc dx
        in al, dx
        mov ch, al
        cmp cx, bx
        je .ok
        call begin_line
        mov si, t_divisor
        call kmd_put
        mov ax, bx
        call kmd_hex16
        mov si, t_read
        call kmd_put
        mov ax, cx
        call kmd_hex16
        mov si, t_endh
        call kmd_put
        stc
        ret
.ok:    clc
        ret

; check_ier: the interrupt enable register keeps bits 3-0 and reads 0 in bits 7-4; with it
; 0 the identification register says nothing is pending (01h).
check_ier:
        mov si, ier_patterns
        mov cx, 3
.one:   lodsw                           ; AL written, AH expected
        mov bx, ax
        reg R_IER
        out dx, al
        jmp short $+2
        in al, dx
        cmp al, bh
        jne .bad
        loop .one
        reg R_IER
        xor al, al
        out dx, al
        call drain
        reg R_IIR
        in al, dx
        cmp al, 01h
        je .ret
        mov ah, 01h
        mov di, t_iir_idle
        jmp read_expected
.bad:   mov ah, al
        mov al, bl
        xchg al, ah
        mov di, t_ier
        jmp wrote_read
.ret:   ret

; --- the modem lines -----------------------------------------------------------------------

; check_modem_loop: in loopback DTR, RTS, OUT1 and OUT2 come back as DSR, CTS, RI and DCD,
; each alone; all four switched on set the change bits of CTS, DSR and DCD, switched off
; those and RI's trailing edge.
check_modem_loop:
        mov si, lines
.line:  mov al, [si]
        test al, al
        jz .deltas
        or al, MCR_LOOP
        reg R_MCR
        out dx, al
        reg R_MSR
        in al, dx                       ; the change bits go
        in al, dx
        and al, 0F0h
        cmp al, [si + 1]
        je .next
        mov [got], al
        call begin_line
        mov si, [si + 2]
        call kmd_put
        mov si, t_status
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, t_endh_paren
        call kmd_put
        ret                             ; one line is enough to say the loopback is broken
.next:  add si, 4
        jmp .line
.deltas:
        mov ah, MCR_LOOP
        mov bl, 0FBh                    ; all four lines, CTS, DSR and DCD changed
        call deltas_once
        jc .ret
        mov ah, MCR_LOOP | 0Fh
        mov bl, 0Fh                     ; none, and RI's trailing edge too
        call deltas_once
.ret:   reg R_MCR
        mov al, MCR_LOOP
        out dx, al
        ret

; deltas_once: modem control AH, then all four outputs flipped; the status must read BL.
deltas_once:
        reg R_MCR
        mov al, ah
        out dx, al
        reg R_MSR
        in al, dx
        reg R_MCR
        mov al, ah
        xor al, 0Fh
        out dx, al
        reg R_MSR
        in al, dx
        cmp al, bl
        je .ok
        mov [got], al
        mov [want], bl
        call begin_line
        mov si, t_deltas
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, t_expected
        call kmd_put
        mov al, [want]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        stc
        ret
.ok:    clc
        ret

; --- data through the loopback -----------------------------------------------------------

; check_data: each rate of the table with its characters and word lengths, to the first wrong
; character of each; the characters at 1200 baud are timed. CF when nothing came back.
check_data:
        mov byte [timed], 0
        mov si, rates
.rate:  mov ax, [si]                    ; the divisor
        test ax, ax
        jz .done
        mov [divisor], ax
        mov ax, [si + 2]
        mov [rate_text], ax
        push si
        mov si, [si + 4]                ; the characters: line control, character; ends at 0
.char:  mov ax, [si]
        cmp al, 0FFh
        je .next
        push si
        call send_one
        pop si
        jc .lost
        cmp byte [bad_char], 0          ; one wrong character tells enough of this rate
        jne .next
        add si, 2
        jmp .char
.next:  pop si
        add si, 6
        jmp .rate
.lost:  pop si
        stc
        ret
.done:  clc
        ret

; send_one: the character AH in the frame of line control AL at [divisor], sent and received
; in loopback. CF when nothing came back; a wrong character or status is reported and CF clear.
send_one:
        mov byte [bad_char], 0
        mov [frame], al
        mov [sent], ah
        call wait_sent
        reg R_LCR
        mov al, DLAB
        out dx, al
        reg R_DATA
        mov ax, [divisor]
        out dx, al
        inc dx
        mov al, ah
        out dx, al
        reg R_LCR
        mov al, [frame]
        out dx, al
        call drain
        cmp word [divisor], 0060h       ; characters at 1200 baud are timed
        jne .send
        cmp byte [timed], 2
        jae .send
        call kmd_timer_count
        mov [t0], ax
.send:  reg R_DATA
        mov al, [sent]
        out dx, al
        reg R_LSR
        in al, dx
        mov [early], al
        call kmd_wait_begin
.poll:  reg R_LSR
        in al, dx
        test al, LSR_DR
        jnz .came
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .poll
        call begin_line
        mov si, t_loop
        call kmd_put
        call say_rate
        mov si, t_sent
        call kmd_put
        mov al, [sent]
        call kmd_hex8
        mov si, t_nothing
        call kmd_put
        stc
        ret
.came:  mov [status], al
        cmp word [divisor], 0060h
        jne .read
        cmp byte [timed], 2
        jae .read
        call kmd_timer_count
        call check_frame_time
.read:  reg R_DATA
        in al, dx
        mov [got], al
        test byte [early], LSR_TEMT | LSR_DR
        jz .value
        call begin_line                 ; done before its frame could have been sent
        mov si, t_loop
        call kmd_put
        call say_rate
        mov si, t_early
        call kmd_put
        mov al, [early]
        call kmd_hex8
        mov si, t_endh_paren
        call kmd_put
.value: mov al, [frame]                 ; the character as its word length keeps it
        and al, 03h
        mov cl, 3
        sub cl, al
        mov al, 0FFh
        shr al, cl
        and al, [sent]
        cmp al, [got]
        jne .wrong
        test byte [status], LSR_ERRORS
        jz .ok
        call begin_line
        mov si, t_loop
        call kmd_put
        call say_rate
        mov si, t_line_status
        call kmd_put
        mov al, [status]
        call kmd_hex8
        mov si, t_errors
        call kmd_put
        clc
        ret
.wrong: mov [want], al
        mov byte [bad_char], 1
        call begin_line
        mov si, t_loop
        call kmd_put
        call say_rate
        mov si, t_sent
        call kmd_put
        mov al, [want]
        call kmd_hex8
        mov si, t_received
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, t_bits
        call kmd_put
        mov al, [want]
        xor al, [got]
        call kmd_hex8
        mov si, t_endh_paren
        call kmd_put
.ok:    clc
        ret

; check_frame_time: AX = the count when the character came, [t0] when it was sent; channel 0
; counts down by two, so the input clocks are half the difference. A time out of bounds is
; taken again on the next character at 1200 baud and told only then: a host that once held the
; machine up (an interactive run paced to the host's clock) makes no error.
check_frame_time:
        mov bx, [t0]
        sub bx, ax
        shr bx, 1
        cmp bx, FRAME_LOW
        jb .bad
        cmp bx, FRAME_HIGH
        ja .bad
        mov byte [timed], 2
        ret
.bad:   inc byte [timed]
        cmp byte [timed], 2
        jb .ret
        mov ax, bx                      ; clocks of 838 ns: microseconds = clocks x 838 / 1000
        mov cx, 838
        mul cx
        mov cx, 1000
        div cx
        mov [took], ax
        call begin_line
        mov si, t_timed
        call kmd_put
        mov ax, [took]
        call kmd_dec
        mov si, t_timed2
        call kmd_put
.ret:   ret

say_rate:
        push si
        mov si, t_at
        call kmd_put
        mov si, [rate_text]
        call kmd_put
        pop si
        ret

; check_priorities: with every interrupt enabled in loopback, the identification names the
; highest pending source: a line status error (an overrun), then a received character, then the
; empty transmitter, then a modem line's change; reading each one's register clears it.
check_priorities:
        reg R_LCR
        mov al, DLAB
        out dx, al
        reg R_DATA
        mov al, 01h                     ; 115200 baud
        out dx, al
        inc dx
        xor al, al
        out dx, al
        reg R_LCR
        mov al, 03h
        out dx, al
        call drain
        reg R_DATA                      ; two characters, the first never read: an overrun
        mov al, 41h
        out dx, al
        call wait_sent
        reg R_IER                       ; the line status interrupt shows the overrun without
        mov al, 04h                     ; a read of the line status, which would clear it
        out dx, al
        reg R_DATA
        mov al, 42h
        out dx, al
        call kmd_wait_begin
.overrun:
        reg R_IIR
        in al, dx
        cmp al, 06h
        je .all
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .overrun
.all:   reg R_IER
        mov al, 0Fh
        out dx, al
        mov si, order
.step:  mov al, [si]
        cmp al, 0FFh
        je .ret
        reg R_IIR
        in al, dx
        cmp al, [si]
        jne .bad
        mov dx, [base]                  ; the register that clears this source
        add dx, [si + 2]
        in al, dx
        cmp byte [si + 1], 0
        je .next
        reg R_MCR                       ; a modem line changes
        mov al, MCR_LOOP | 0Fh
        out dx, al
.next:  add si, 6
        jmp .step
.bad:   mov [got], al
        mov di, [si + 4]
        call begin_line
        mov si, t_order
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, di
        call kmd_put
.ret:   reg R_IER
        xor al, al
        out dx, al
        reg R_MCR
        mov al, MCR_LOOP
        out dx, al
        call drain
        ret

; --- the interrupt -------------------------------------------------------------------------

; check_interrupt: out of loopback with OUT2 on (the adapter's interrupt gate), enabling the
; transmitter's interrupt while it is empty raises the port's IRQ: IRQ 4 at 3F8h, IRQ 3 at
; 2F8h. Nothing is sent.
check_interrupt:
        mov ax, [base]
        mov bx, 4
        cmp ax, 3F8h
        je .known
        mov bx, 3
        cmp ax, 2F8h
        je .known
        ret                             ; another base: its IRQ is not known
.known: mov [irq], bx
        mov byte [irq_count], 0
        mov byte [irq_iir], 0FFh
        xor ax, ax
        mov es, ax
        mov di, bx
        add di, 8
        shl di, 2                       ; the vector of the IRQ: 08h + IRQ
        cli
        mov ax, [es:di]
        mov [old_vector], ax
        mov ax, [es:di + 2]
        mov [old_vector + 2], ax
        mov word [es:di], irq_handler
        mov [es:di + 2], cs
        in al, 21h
        mov [old_mask], al
        mov cl, bl
        mov ah, 1
        shl ah, cl
        not ah
        and al, ah
        out 21h, al
        reg R_MCR
        mov al, MCR_OUT2
        out dx, al
        call drain
        reg R_IER
        mov al, 02h
        out dx, al
        sti
        call kmd_wait_begin
.wait:  cmp byte [irq_count], 0
        jne .came
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .wait
.came:  cli
        reg R_IER
        xor al, al
        out dx, al
        reg R_MCR
        mov al, MCR_LOOP
        out dx, al
        mov al, [old_mask]
        out 21h, al
        mov ax, [old_vector]
        mov [es:di], ax
        mov ax, [old_vector + 2]
        mov [es:di + 2], ax
        sti
        push ds
        pop es
        cmp byte [irq_count], 0
        je .none
        cmp byte [irq_iir], 02h
        je .ret
        call begin_line
        mov si, t_irq_iir
        call kmd_put
        mov al, [irq_iir]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        ret
.none:  call begin_line
        mov si, t_no_irq
        call kmd_put
        mov ax, [irq]
        call kmd_dec
        mov si, t_no_irq2
        call kmd_put
.ret:   ret

irq_handler:
        push ax
        push dx
        mov dx, [cs:base]
        add dx, R_IIR
        in al, dx                       ; names the source and clears it
        mov [cs:irq_iir], al
        inc byte [cs:irq_count]
        mov al, 20h
        out 20h, al
        pop dx
        pop ax
        iret

; --- texts ---------------------------------------------------------------------------------

; wrote_read: an error line "<text at DI>: WROTE xxH, READ yyH" for AH written, AL read.
wrote_read:
        push ax
        call begin_line
        mov si, di
        call kmd_put
        mov si, t_wrote
        call kmd_put
        pop ax
        push ax
        mov al, ah
        call kmd_hex8
        mov si, t_read
        call kmd_put
        pop ax
        call kmd_hex8
        mov si, t_endh
        jmp kmd_put

; read_expected: "<text at DI> xxH, EXPECTED yyH" for AL read, AH expected.
read_expected:
        push ax
        call begin_line
        mov si, di
        call kmd_put
        pop ax
        push ax
        call kmd_hex8
        mov si, t_expected
        call kmd_put
        pop ax
        mov al, ah
        call kmd_hex8
        mov si, t_endh
        jmp kmd_put

; begin_line: counts an error and starts its line with "SERIAL PORT n (PORT xxxxH): ".
begin_line:
        push ax
        push si
        mov si, t_port
        call kmd_error
        mov ax, [number]
        inc ax
        call kmd_dec
        mov si, t_port2
        call kmd_put
        mov ax, [base]
        call kmd_hex16
        mov si, t_port3
        call kmd_put
        pop si
        pop ax
        ret

desc    db "SERIAL PORTS: REGISTERS, LOOPBACK AND INTERRUPT", 0
t_port  db "SERIAL PORT ", 0
t_port2 db " (PORT ", 0
t_port3 db "H): ", 0
t_scratch db "SCRATCH REGISTER", 0
t_lcr   db "LINE CONTROL REGISTER", 0
t_ier   db "INTERRUPT ENABLE REGISTER", 0
t_latch_off db "WITH THE DIVISOR LATCH OFF THE INTERRUPT ENABLE REGISTER", 0
t_divisor db "DIVISOR LATCH: WROTE ", 0
t_iir_idle db "INTERRUPT IDENTIFICATION WITH ALL INTERRUPTS OFF READS", 0
t_wrote db ": WROTE ", 0
t_read  db "H, READ ", 0
t_expected db "H, EXPECTED ", 0
t_endh  db "H", 13, 10, 0
t_endh_paren db "H)", 13, 10, 0
t_status db " (MODEM STATUS ", 0
t_dtr   db "INTERNAL LOOPBACK: DTR DOES NOT COME BACK AS DSR ALONE", 0
t_rts   db "INTERNAL LOOPBACK: RTS DOES NOT COME BACK AS CTS ALONE", 0
t_out1  db "INTERNAL LOOPBACK: OUT1 DOES NOT COME BACK AS RI ALONE", 0
t_out2  db "INTERNAL LOOPBACK: OUT2 DOES NOT COME BACK AS DCD ALONE", 0
t_none  db "INTERNAL LOOPBACK: WITH ALL MODEM OUTPUTS OFF A STATUS LINE IS ON", 0
t_deltas db "INTERNAL LOOPBACK: THE MODEM STATUS AFTER ALL FOUR OUTPUTS CHANGED READS ", 0
t_loop  db "INTERNAL LOOPBACK", 0
t_at    db " AT ", 0
t_r115200 db "115200 BAUD", 0
t_r9600 db "9600 BAUD", 0
t_r1200 db "1200 BAUD", 0
t_sent  db ": SENT ", 0
t_received db "H, RECEIVED ", 0
t_bits  db "H (BITS ", 0
t_nothing db "H, NOTHING CAME BACK", 13, 10, 0
t_early db ": THE TRANSMITTER WAS DONE AT ONCE (LINE STATUS ", 0
t_line_status db ": LINE STATUS ", 0
t_errors db "H: AN OVERRUN, PARITY, FRAMING OR BREAK ERROR", 13, 10, 0
t_timed db "INTERNAL LOOPBACK AT 1200 BAUD: A CHARACTER OF 10 BITS TOOK ", 0
t_timed2 db " MICROSECONDS, EXPECTED 8333", 13, 10, 0
t_order db "INTERRUPT IDENTIFICATION READ ", 0
t_o_line db "H WITH AN OVERRUN PENDING, EXPECTED 06H (LINE STATUS FIRST)", 13, 10, 0
t_o_data db "H WITH A CHARACTER RECEIVED, EXPECTED 04H", 13, 10, 0
t_o_thre db "H WITH THE TRANSMITTER EMPTY, EXPECTED 02H", 13, 10, 0
t_o_modem db "H AFTER A MODEM LINE CHANGED, EXPECTED 00H", 13, 10, 0
t_o_idle db "H WITH NOTHING PENDING, EXPECTED 01H", 13, 10, 0
t_no_irq db "NO INTERRUPT ON IRQ ", 0
t_no_irq2 db " FROM THE EMPTY TRANSMITTER (OUT2 ON)", 13, 10, 0
t_irq_iir db "ITS INTERRUPT CAME WITH THE IDENTIFICATION ", 0

patterns     db 55h, 0AAh, 00h, 0FFh
lcr_patterns db 03h, 1Ah, 25h, 3Ch
ier_patterns db 0Fh, 0Fh, 0FFh, 0Fh, 05h, 05h
; modem control output, the status it must give alone, the text
lines   db 01h, 20h
        dw t_dtr
        db 02h, 10h
        dw t_rts
        db 04h, 40h
        dw t_out1
        db 08h, 80h
        dw t_out2
        db 00h, 00h                     ; ends the table; all off is tested by the deltas
        dw t_none
; divisor, its text, its characters
rates   dw 0001h, t_r115200, chars_fast
        dw 000Ch, t_r9600, chars_9600
        dw 0060h, t_r1200, chars_slow
        dw 0
; line control, character; 0FFh ends
chars_fast db 03h, 55h, 03h, 0AAh, 03h, 0FFh, 03h, 00h, 0FFh
chars_9600 db 03h, 0A5h, 1Ah, 5Ah, 00h, 0FFh, 0FFh
chars_slow db 03h, 5Ah, 03h, 0C3h, 0FFh
; the identification expected, 1 when a modem line is changed after it, the register that
; clears it, the text
order   db 06h, 0
        dw R_LSR, t_o_line
        db 04h, 0
        dw R_DATA, t_o_data
        db 02h, 1
        dw R_IIR, t_o_thre
        db 00h, 0
        dw R_MSR, t_o_modem
        db 01h, 0
        dw R_IIR, t_o_idle
        db 0FFh

number  dw 0
base    dw 0
irq     dw 0
divisor dw 0
rate_text dw 0
t0      dw 0
took    dw 0
old_vector dd 0
old_divisor dw 0
old_lcr db 0
old_ier db 0
old_mcr db 0
old_scratch db 0
old_mask db 0
frame   db 0
sent    db 0
got     db 0
want    db 0
status  db 0
early   db 0
timed   db 0
bad_char db 0
irq_count db 0
irq_iir db 0

        kmd_library
